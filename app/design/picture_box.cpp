/*
 * Paints a rounded background with either the picture, scaled to fit, or a turning indicator.
 * Setting a picture, showing and hiding all go through spinWhileEmpty(), which starts and stops
 * the animation; the animation moves phase_, and each new phase repaints the box.
 */
#include "design/picture_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr qreal kInset = 8;

void drawIndicator(QPainter& p, QPointF centre, int phase) {
  // Twelve spokes fading round the circle; the brightest one moves on.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.translate(centre);
    p.rotate((i + phase) * 30.0);
    // The alpha climbs from 40 for the first spoke to 205 for the twelfth; phase_ turns the whole
    // ring by 30 degrees a step.
    p.setBrush(QColor(60, 60, 67, 40 + i * 15));
    p.drawRoundedRect(QRectF(-1.25, -11, 2.5, 6), 1.25, 1.25);
    p.restore();
  }
}
}  // namespace

PictureBox::PictureBox(int height, QColor background, Look look, qreal radius, QWidget* parent)
    : QWidget(parent), background_(background), look_(look), radius_(radius) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  spin_ = new QVariantAnimation(this);
  spin_->setStartValue(0);
  spin_->setEndValue(12);
  spin_->setDuration(1000);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // The animation may report the same whole number again, and its end value 12 is the same
    // position as 0; neither needs a repaint.
    if (v.toInt() % 12 == phase_) return;
    phase_ = v.toInt() % 12;
    update();
  });
}

void PictureBox::spinWhileEmpty() {
  const bool spinning = isVisible() && !picture_;
  if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
  if (!spinning) spin_->stop();
}

void PictureBox::showEvent(QShowEvent*) { spinWhileEmpty(); }
void PictureBox::hideEvent(QHideEvent*) { spinWhileEmpty(); }

void PictureBox::setPicture(std::optional<QImage> picture) {
  picture_ = std::move(picture);
  spinWhileEmpty();
  update();
}

// The smaller of the two scales fits both sides. In a box of 640 x 300 the area is 624 x 284, so a
// 1000 x 500 picture gets the scale 0.568 and is drawn 568 x 284, centred. Smaller pictures are
// enlarged.
QRectF PictureBox::pictureRect() const {
  if (!picture_ || picture_->isNull()) return {};
  const QRectF area = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  const qreal k = std::min(area.width() / picture_->width(), area.height() / picture_->height());
  const QSizeF size(picture_->width() * k, picture_->height() * k);
  return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.fillPath(box, background_);
  if (!picture_ || picture_->isNull()) {
    drawIndicator(p, QRectF(rect()).center(), phase_);
    return;
  }
  p.setClipPath(box);
  p.setRenderHint(QPainter::SmoothPixmapTransform, look_ == Look::smooth);
  p.drawImage(pictureRect(), *picture_);
}
