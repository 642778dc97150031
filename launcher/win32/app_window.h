#pragma once
// The main window that hosts the application: it makes the toolkit's view
// from the project, registers the file dialogs' plug-in, embeds the view and
// shows itself when the first frame is drawn. Its messages go to the toolkit
// first, so the application may keep a close request from closing it.
#include <memory>

#include "shell/app_project.h"
#include "view_controller.h"
#include "win32_window.h"

class AppWindow : public Win32Window {
 public:
  explicit AppWindow(const AppProject& project);
  ~AppWindow() override;

 protected:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool onOpen() override;
  void onClose() override;

 private:
  AppProject project_;
  std::unique_ptr<ViewController> controller_;
};

// The name the file dialogs' plug-in is registered under; no other plug-in
// is registered.
inline constexpr const char* kFileSelectorPlugin = "FileSelectorWindows";
void registerNativePlugins(ViewController& controller);
