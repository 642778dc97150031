/*
 * Builds a row of a glyph and its wrapping text, both scaled from one size, and draws a dashed
 * circle or box. The dashed widget keeps just its shape, size and colour; its paint event passes
 * them to a static painter, which takes its measures from the box it is handed and so can also
 * draw without a widget.
 */
#include "laser_icons.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "laser_card.h"

IconLabel::IconLabel(const QString& text, LaserGlyph icon, const QColor& colour, int size, QFont::Weight weight,
                     QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The gap grows with the text and is rounded to whole pixels: size 17 gives 7.65, so 8.
  row->setSpacing(static_cast<int>(std::lround(0.45 * size)));
  icon_ = new LaserIcon(icon, 1.15 * size, colour, this);
  icon_->setObjectName("icon");
  // Set a tenth of the size below the text's top.
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, static_cast<int>(std::lround(0.1 * size)), 0, 0);
  iconColumn->addWidget(icon_);
  iconColumn->addStretch(1);
  row->addLayout(iconColumn);
  label_ = laserText(text, size, weight, colour, this);
  // A wrapping label takes the free width; its text stays left-aligned.
  row->addWidget(label_, 1, Qt::AlignTop);
}

QString IconLabel::text() const { return label_->text(); }

DashedShapeIcon::DashedShapeIcon(bool outline, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), outline_(outline), size_(size), colour_(colour) {
  // The size hint reads the outline flag and the size, so both must be set before this call.
  setFixedSize(sizeHint());
}

QSize DashedShapeIcon::sizeHint() const {
  // Rounded up so that a fractional size isn't cut off: a box of size 19 is 23.75 wide and gets
  // 24.
  return {static_cast<int>(std::ceil(outline_ ? size_ : 1.25 * size_)), static_cast<int>(std::ceil(size_))};
}

void DashedShapeIcon::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

std::vector<std::pair<double, double>> DashedShapeIcon::boxDashes(double length) {
  std::vector<std::pair<double, double>> out;
  // Written as a negated test so that NaN is turned away along with zero and negative lengths.
  if (!(length > 0)) return out;
  const double dash = length / 22;
  // Dash and gap are equally long, and the first dash starts a quarter dash in. A length of 88
  // gives dashes of 4 at 1, 9, up to 81: eleven in all, the last ending at 85.
  for (double at = length / 88; at < length; at += 2 * dash) out.emplace_back(at, std::min(at + dash, length));
  return out;
}

void DashedShapeIcon::paint(QPainter& p, bool outline, QSizeF box, const QColor& colour) {
  const double w = box.width(), h = box.height();
  // The inset exceeds half the pen's width (0.0425 of the height), which keeps the stroke inside
  // the box.
  const double a = 0.12 * h;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 0.085 * h, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  if (outline) {
    const double d = std::min(w, h) - 2 * a;
    const QRectF circle((w - d) / 2, (h - d) / 2, d, d);
    // Twelve arcs from the positive x axis, each 0.475 of its 30-degree step.
    for (int i = 0; i < 12; ++i) p.drawArc(circle, -i * 30 * 16, static_cast<int>(std::lround(-0.475 * 30 * 16)));
  } else {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(a, 0.2 * h), QPointF(w - a, 0.8 * h)), 0.08 * h, 0.08 * h);
    const double length = path.length();
    for (auto [from, to] : boxDashes(length)) {
      QPainterPath dash;
      // Eight short chords let a dash bend round a corner; one straight line would cut across it.
      const int steps = 8;
      for (int k = 0; k <= steps; ++k) {
        const QPointF at = path.pointAtPercent(path.percentAtLength(from + (to - from) * k / steps));
        if (k == 0) dash.moveTo(at);
        else dash.lineTo(at);
      }
      p.drawPath(dash);
    }
  }
  p.restore();
}

void DashedShapeIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double h = size_;
  paint(p, outline_, QSizeF(outline_ ? h : 1.25 * h, h), colour_);
}
