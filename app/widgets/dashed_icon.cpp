/*
 * Draws a dashed oval or rounded box by measuring the contour and stroking each dash as its own
 * short path. dashes() divides the length, and paintEvent() maps those distances back to points on
 * the shape.
 */
#include "dashed_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kDash = 2.2;
constexpr double kPeriod = 4.2;  // dash plus a gap of 2.0
constexpr double kStroke = 1.6;
constexpr double kInset = 1.5;
constexpr double kCorner = 3;
}  // namespace

DashedIcon::DashedIcon(bool oval, int size, QColor colour, QWidget* parent)
    : QWidget(parent), oval_(oval), size_(size), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void DashedIcon::setOval(bool oval) {
  if (oval == oval_) return;
  oval_ = oval;
  update();
}

std::vector<std::pair<double, double>> DashedIcon::dashes(double length) {
  std::vector<std::pair<double, double>> out;
  // The last dash is cut at the contour's end: a length of 10 gives 0 to 2.2, 4.2 to 6.4 and 8.4
  // to 10. A length of 0 gives none.
  for (double d = 0; d < length; d += kPeriod) out.emplace_back(d, std::min(d + kDash, length));
  return out;
}

void DashedIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour_, kStroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double w = size_, h = size_;
  QPainterPath shape;
  // The inset of 1.5 keeps the stroke, 0.8 to either side of the contour, inside the widget. The
  // box is also lower than wide: at size 24 it runs from 3.9 to 20.1 vertically.
  if (oval_) shape.addEllipse(QRectF(QPointF(kInset, kInset), QPointF(w - kInset, h - kInset)));
  else
    shape.addRoundedRect(QRectF(QPointF(kInset, 0.1 * h + kInset), QPointF(w - kInset, 0.9 * h - kInset)), kCorner,
                         kCorner);
  const double length = shape.length();
  for (const auto& [from, to] : dashes(length)) {
    QPainterPath dash;
    const int steps = 6;
    // Six straight pieces follow the curve closely enough for so short a dash.
    for (int i = 0; i <= steps; ++i) {
      const double at = from + (to - from) * i / steps;
      // A path's percent is not proportional to length on curves, so the distance is converted
      // first; otherwise the dashes would come out uneven.
      const QPointF pt = shape.pointAtPercent(shape.percentAtLength(at));
      if (i == 0) dash.moveTo(pt);
      else dash.lineTo(pt);
    }
    p.drawPath(dash);
  }
}
