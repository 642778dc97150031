#include "window_overlay.h"

#include <QApplication>
#include <QEvent>

WindowOverlay::WindowOverlay(QWidget* window) : QWidget(window) {
  window->installEventFilter(this);
  setGeometry(window->rect());
  for (QWidget* w = QApplication::focusWidget(); w && w != window; w = w->parentWidget()) {
    // Opened from another overlay (a sheet's action that opens the next one):
    // the keys go back where that one would have given them.
    if (auto* other = qobject_cast<WindowOverlay*>(w)) {
      focusBefore_ = other->focusBefore_;
      return;
    }
    focusBefore_.emplace_back(w);
  }
}

void WindowOverlay::dismiss() {
  if (closing_) return;
  closing_ = true;
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  // Hiding a widget that holds the focus hands it to the next one in the tab
  // chain, often a number field of the panel, which then swallows the
  // window's shortcuts; the focus is let go first and given back below.
  QWidget* focused = QApplication::focusWidget();
  const bool ownsFocus = focused && (focused == this || isAncestorOf(focused));
  if (ownsFocus) focused->clearFocus();
  hide();
  if (ownsFocus || !QApplication::focusWidget()) giveFocusBack();
  emit closed();
  deleteLater();
}

void WindowOverlay::giveFocusBack() {
  for (const QPointer<QWidget>& w : focusBefore_)
    if (w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    windowResized();
  }
  return QWidget::eventFilter(watched, event);
}
