/*
 * Paints the switch and turns a tap into a call of onChanged_ with the opposite state; on_ itself
 * changes only through setOn, which does not call back.
 */
#include "toggle_switch.h"

#include <QPainter>

#include "theme.h"

Switch::Switch(bool on, std::function<void(bool)> onChanged, QWidget* parent)
    : Tappable(parent), on_(on), onChanged_(std::move(onChanged)) {
  // onChanged_ is read at tap time, so a later setOnChanged takes effect.
  setOnTap([this] {
    if (onChanged_) onChanged_(!on_);
  });
  setFixedSize(sizeHint());
}

void Switch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? OrvaColour::switchOn : OrvaColour::switchOff);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // At 51 x 31 the track is 50 x 30, so d is 26 and the thumb's left edge is 2.5 when off, 22.5
  // when on.
  const qreal d = track.height() - 4;
  const QRectF thumb(on_ ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawEllipse(thumb.translated(0, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(thumb);
}
