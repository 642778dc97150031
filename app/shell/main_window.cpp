#include "shell/main_window.h"

#include <QCloseEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "exit_guards.h"

QIcon orvaIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QString(":/orva/icons/orva-%1.png").arg(size));
  return icon;
}

MainWindow::MainWindow(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  // The place is the frame's, the size the content's: the view is laid out
  // for the size whatever the window system's frame takes.
  move(origin);
  resize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::host(QWidget* view) {
  view_ = view;
  layout()->addWidget(view);
  // After the start-up's own steps have queued what they need, so the first
  // frame shows the application as it starts.
  QTimer::singleShot(0, this, &MainWindow::drawFirstFrame);
}

void MainWindow::drawFirstFrame() {
  if (!view_) return;
  // Drawing the view once before the window appears means every widget is
  // polished, laid out and painted: the window never shows half-built.
  const qreal ratio = devicePixelRatioF();
  QImage frame(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  render(&frame);
  show();
  emit shown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closeAllowed_ || ExitGuards::instance().empty()) {
    event->accept();
    return;
  }
  // The guards may ask the user; the window stays until they agree.
  event->ignore();
  if (!asking_) askToClose();
}

QCoro::Task<> MainWindow::askToClose() {
  asking_ = true;
  QPointer<MainWindow> self(this);
  const bool allowed = co_await ExitGuards::instance().ask();
  if (!self) co_return;
  asking_ = false;
  if (!allowed) {
    emit closeRefused();
    co_return;
  }
  closeAllowed_ = true;
  // Not from inside the close event that started the asking.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
