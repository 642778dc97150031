#include "window_overlay.h"

#include <QEvent>

WindowOverlay::WindowOverlay(QWidget* window) : QWidget(window) {
  window->installEventFilter(this);
  setGeometry(window->rect());
}

void WindowOverlay::dismiss() {
  if (closing_) return;
  closing_ = true;
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  emit closed();
  deleteLater();
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    windowResized();
  }
  return QWidget::eventFilter(watched, event);
}
