// The toolkit's side of the Windows program: Qt draws the application in a
// native window of its own that the main window adopts as its child. The
// launcher's message loop drives Qt, since Qt's timers and posted events
// arrive as messages to Qt's own hidden window.
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "exit_guards.h"
#include "shell/orva_view.h"
#include "shell/toolkit_start.h"
#include "view_controller.h"

#include <cstdio>

namespace {
// Qt takes its own options from a command line; the program's arguments are
// the project's, so Qt gets the program's name only.
int qtArgc = 1;
char qtName[] = "orva";
char* qtArgv[] = {qtName, nullptr};

class QtViewController final : public ViewController {
 public:
  QtViewController(int width, int height) {
    if (!QApplication::instance()) toolkit_ = startToolkit(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);  // the launcher's loop decides when the program ends
    OrvaView::setUpToolkit(*qApp);
    view_ = OrvaView::load();
    if (!view_) return;
    host_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(host_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_->build(host_.get()));
    host_->setAttribute(Qt::WA_NativeWindow);
    const qreal ratio = host_->devicePixelRatioF();
    host_->resize(qRound(width / ratio), qRound(height / ratio));
    native_ = reinterpret_cast<HWND>(host_->winId());  // made now, hidden
    view_->start();
  }
  ~QtViewController() override {
    host_.reset();
    parent_.reset();
    view_.reset();
  }

  bool hasEngine() const override { return view_ != nullptr; }
  HWND view() const override { return native_; }

  // Qt's file dialogs are the system's own, reached through COM: no plug-in
  // needs the registrar.
  void registerPlugin(const char*) override {}

  // A child of a hidden window is never asked to paint, so the first frame is
  // drawn into an image: every widget polished, laid out and painted once.
  void onNextFrame(std::function<void()> callback) override {
    QTimer::singleShot(0, host_.get(), [this, callback = std::move(callback)] {
      const qreal ratio = host_->devicePixelRatioF();
      QImage frame(host_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
      frame.setDevicePixelRatio(ratio);
      host_->render(&frame);
      callback();
    });
  }
  // By now the main window has adopted the view's window; Qt is told of its
  // new parent (so it keeps the child's style and place) before showing it.
  void forceRedraw() override {
    if (!host_->isVisible()) {
      if (HWND parent = GetParent(native_)) {
        parent_.reset(QWindow::fromWinId(reinterpret_cast<WId>(parent)));
        host_->windowHandle()->setParent(parent_.get());
      }
      host_->move(0, 0);
      host_->show();
    }
    host_->update();
  }

  // A close request goes to the application's exit guards; the window stays
  // until they agree, and then goes as an unguarded close would.
  std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM, LPARAM) override {
    if (message != WM_CLOSE || closeAllowed_ || ExitGuards::instance().empty()) return std::nullopt;
    if (!asking_) askToClose(window);
    return 0;
  }

  // Qt reads the system's fonts as it needs them.
  void reloadSystemFonts() override {}

 private:
  QCoro::Task<> askToClose(HWND window) {
    asking_ = true;
    QPointer<QWidget> alive(host_.get());
    const bool allowed = co_await ExitGuards::instance().ask();
    if (!alive) co_return;
    asking_ = false;
    if (!allowed) co_return;
    // Asked again through the launcher's loop: destroying the window ends
    // this controller, which must not happen inside Qt's own dispatch.
    closeAllowed_ = true;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }

  std::unique_ptr<QApplication> toolkit_;
  std::unique_ptr<OrvaView> view_;
  std::unique_ptr<QWindow> parent_;  // Qt's stand-in for the main window
  std::unique_ptr<QWidget> host_;
  HWND native_ = nullptr;
  bool asking_ = false;
  bool closeAllowed_ = false;
};
}  // namespace

std::unique_ptr<ViewController> makeViewController(int width, int height, const AppProject&) {
  auto controller = std::make_unique<QtViewController>(width, height);
  if (!controller->hasEngine()) {
    std::fputs("Failed to create view controller.\n", stderr);
    return nullptr;
  }
  return controller;
}

// Qt writes to the C run time's streams, which the console set-up reopened.
void resyncOutputStreams() {}
#endif
