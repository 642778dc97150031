/*
 * Fills the whole widget with a rounded rectangle and leaves the shadow to a graphics effect.
 */
#include "rounded_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

RoundedPanel::RoundedPanel(QColor fill, qreal radius, bool shadow, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {
  // Keeps the corners outside the curve see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  if (shadow) {
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setOffset(0, 2);
    effect->setBlurRadius(12);
    effect->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(effect);
  }
}

void RoundedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  // Half the height is the limit: radius 20 on a 30-high panel becomes 15, a full pill end.
  const qreal r = std::min(radius_, height() / 2.0);
  p.drawRoundedRect(QRectF(rect()), r, r);
}
