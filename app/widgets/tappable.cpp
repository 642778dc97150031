#include "tappable.h"

#include <QKeyEvent>
#include <QMouseEvent>

Tappable::Tappable(QWidget* parent) : QAbstractButton(parent) {
  // A button's own size policy and colour roles would change how the rows and
  // tiles built on this lay out and paint; they keep a plain widget's.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, &Tappable::tap);
}

void Tappable::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  actionChanged();
}

void Tappable::mousePressEvent(QMouseEvent* e) {
  // Without an action the control is inert: the press goes on to what is
  // under it, as it does for any plain widget.
  if (!hasAction()) return e->ignore();
  QAbstractButton::mousePressEvent(e);
}

void Tappable::keyPressEvent(QKeyEvent* e) {
  // Space is the button's own; Enter presses it as well.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}
