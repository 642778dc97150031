/*
 * Ties the view controller's life to the window's: onOpen creates it and onClose destroys it.
 * While it exists, it sees each message before the base window does.
 */
#include "app_window.h"

AppWindow::AppWindow(const AppProject& project) : project_(project) {}

AppWindow::~AppWindow() { controller_.reset(); }

void registerNativePlugins(ViewController& controller) { controller.registerPlugin(kFileSelectorPlugin); }

bool AppWindow::onOpen() {
  if (!Win32Window::onOpen()) return false;
  const RECT frame = clientArea();
  controller_ = makeViewController(frame.right - frame.left, frame.bottom - frame.top, project_);
  // The base class has already opened by now; false reports that the view could not be made.
  if (!controller_ || !controller_->hasEngine() || !controller_->view()) return false;
  registerNativePlugins(*controller_);
  embedChild(controller_->view());
  // Hidden until the application has drawn something to show.
  controller_->onNextFrame([this] { show(); });
  // Asked for after the callback is set, so the frame that shows the window is sure to be
  // requested.
  controller_->forceRedraw();
  return true;
}

void AppWindow::onClose() {
  if (controller_) {
    // Forgotten before it goes: ending the view sends this window messages.
    std::unique_ptr<ViewController> gone = std::move(controller_);
    // controller_ is already null here, so handleMessage passes messages sent during the teardown
    // to the base class.
    gone.reset();
  }
  Win32Window::onClose();
}

LRESULT AppWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (controller_) {
    if (const auto result = controller_->handleTopLevelMessage(window, message, wparam, lparam)) return *result;
  }
  // Tested again because handling the message above may have closed the window and emptied
  // controller_.
  if (message == WM_FONTCHANGE && controller_) controller_->reloadSystemFonts();
  return Win32Window::handleMessage(window, message, wparam, lparam);
}
