/*
 * Paints flat lists of coordinates as one filled and stroked path on a rounded white box, scaled
 * evenly to fit.
 */
#include "design/trace_outlines.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr qreal kInset = 8;
const QColor kRed(0xE5, 0x38, 0x3B);
}  // namespace

TraceOutlines::TraceOutlines(double frameWidth, double frameHeight, QWidget* parent)
    : QWidget(parent), w_(frameWidth), h_(frameHeight) {
  setFixedHeight(300);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TraceOutlines::setLines(Lines lines) {
  if (lines == lines_) return;
  lines_ = std::move(lines);
  update();
}

void TraceOutlines::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(box, Qt::white);
  // Without a usable frame size only the white box shows.
  if (!(w_ > 0) || !(h_ > 0)) return;
  const QRectF area = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  // The tighter side sets the scale: a 100 by 50 frame in a 300 by 284 area gets k = 3, and the
  // spare 134 pixels of height are split evenly.
  const double k = std::min(area.width() / w_, area.height() / h_);
  const double dx = area.left() + (area.width() - w_ * k) / 2, dy = area.top() + (area.height() - h_ * k) / 2;
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  for (const auto& line : lines_) {
    if (line.size() < 2) continue;
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      // Subtracting from h_ turns the frame's upward y into the widget's downward one.
      const QPointF at(line[i] * k + dx, (h_ - line[i + 1]) * k + dy);
      if (i == 0) path.moveTo(at);
      else path.lineTo(at);
    }
    path.closeSubpath();
  }
  QColor fill = kRed;
  fill.setAlphaF(0.2);
  p.fillPath(path, fill);
  p.strokePath(path, QPen(kRed, 1));
}
