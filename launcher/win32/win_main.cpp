// The Windows program: a console when one is wanted, COM for the file
// dialogs, the main window hosting the application, and the message loop
// until that window is gone.
#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>

#include "app_window.h"
#include "command_line.h"
#include "console.h"
#include "shell/window_frame.h"

namespace {
constexpr const wchar_t* kProjectFolder = L"data";

std::wstring wide(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }
}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Started from a prompt, the output goes to the prompt; under a debugger
  // without one, to a console of its own; otherwise nowhere.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) openConsole();

  // The file dialogs are COM objects that want a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  AppProject project = AppProject::inFolder(kProjectFolder);
  project.arguments = commandLineArguments();

  auto window = std::make_unique<AppWindow>(project);
  if (!window->open(wide(kMainWindowTitle), {kMainWindowLeft, kMainWindowTop}, {kMainWindowWidth, kMainWindowHeight})) {
    window.reset();
    return 1;
  }
  window->setQuitOnClose(true);

  MSG message;
  // GetMessageW answers -1 on failure: that ends the loop too, rather than
  // spinning on it.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  window.reset();
  return 0;
}
