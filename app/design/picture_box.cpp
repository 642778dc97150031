#include "design/picture_box.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal kInset = 8;

void drawIndicator(QPainter& p, QPointF centre) {
  // Twelve spokes fading round the circle, as a resting activity indicator.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.translate(centre);
    p.rotate(i * 30.0);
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
}

void PictureBox::setPicture(std::optional<QImage> picture) {
  picture_ = std::move(picture);
  update();
}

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
    drawIndicator(p, QRectF(rect()).center());
    return;
  }
  p.setClipPath(box);
  p.setRenderHint(QPainter::SmoothPixmapTransform, look_ == Look::smooth);
  p.drawImage(pictureRect(), *picture_);
}
