#include "toggle_switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme.h"

Switch::Switch(bool on, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), on_(on), onChanged_(std::move(onChanged)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void Switch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void Switch::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onChanged_) onChanged_(!on_);
}

void Switch::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && onChanged_)
    onChanged_(!on_);
  else
    QWidget::keyPressEvent(e);
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? OrvaColour::switchOn : OrvaColour::switchOff);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal d = track.height() - 4;
  const QRectF thumb(on_ ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawEllipse(thumb.translated(0, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(thumb);
}
