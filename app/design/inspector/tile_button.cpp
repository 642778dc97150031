/*
 * Paints a rounded, tinted tile with its icon in the middle and leaves the handling of taps to
 * `Tappable`, whose pressed state makes the tint stronger.
 */
#include "design/inspector/tile_button.h"

#include <QPainter>

#include "theme.h"

TileButton::TileButton(const QIcon& icon, const QString& tooltip, std::function<void()> onTap, QWidget* parent)
    : Tappable(parent), icon_(icon) {
  setToolTip(tooltip);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumSize(40, 36);
  setOnTap(std::move(onTap));
}

void TileButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor tint = OrvaColour::accent;
  tint.setAlphaF(isDown() ? 0.25 : 0.12);
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  const QSize glyph(20, 20);
  // At the hinted 52 by 36 the icon starts at 16, 8; a wider tile keeps it centred.
  const QRect at(QPoint((width() - glyph.width()) / 2, (height() - glyph.height()) / 2), glyph);
  icon_.paint(&p, at);
}
