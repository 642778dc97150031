/*
 * Runs a native window on behalf of a C++ object. open creates the window and passes the object
 * along; windowProc stores that pointer in the window at WM_NCCREATE and from then on routes
 * messages to the object's virtual handleMessage. The window can end through close or through a
 * WM_DESTROY that arrives by itself, and both paths call onClose. The window class is shared by
 * the objects of this type and is given up once their count reaches zero.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "monitor_dpi.h"
#include "resource_ids.h"
#include "title_bar_theme.h"
#include "window_rect.h"

namespace {
constexpr const wchar_t* kClassName = L"APP_RUNNER_WIN32_WINDOW";
constexpr DWORD kImmersiveDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr const wchar_t* kThemeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kThemeValue = L"AppsUseLightTheme";

// Window objects alive, and whether the class is registered: the class goes
// with the last object. Only the main thread touches them.
int liveWindows = 0;
bool classRegistered = false;

void registerClassOnce(WNDPROC procedure) {
  if (classRegistered) return;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ORVA_ICON_RESOURCE));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);
  classRegistered = true;
}

// Windows refuses to unregister a class that still has a window, so the call that counts is the
// one close makes after DestroyWindow.
void unregisterClassWhenUnused() {
  if (liveWindows != 0) return;
  UnregisterClassW(kClassName, nullptr);
  classRegistered = false;
}

// Windows 10's first releases scale the title bar only when asked.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  using EnableFn = BOOL(WINAPI*)(HWND);
  if (auto enable =
          reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(window);
  FreeLibrary(user32);
}
}  // namespace

Win32Window::Win32Window() { ++liveWindows; }

// The count drops first, so that close finds it at zero for the last object and gives the class
// up. Derived parts are already gone here: close reaches this class's own onClose, not an
// override.
Win32Window::~Win32Window() {
  --liveWindows;
  close();
}

// When onOpen refuses, the result is false but the hidden window still exists; it goes with the
// next open, with close or with the object.
bool Win32Window::open(const std::wstring& title, Point origin, Size size) {
  close();
  registerClassOnce(windowProc);
  const POINT target{origin.x, origin.y};
  // The unscaled origin picks the monitor, since the scale isn't known until the monitor is; a
  // point outside every monitor gets the nearest one.
  const unsigned dpi = monitorDpi(MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST));
  const WindowRect frame = scaledWindowRect({origin.x, origin.y, size.width, size.height}, dpi);
  HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left, frame.top, frame.width,
                                frame.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  applyTheme(window);
  return onOpen();
}

// onClose runs here even when there is no window, and again from WM_DESTROY while DestroyWindow is
// at work, so an override must bear being called more than once.
void Win32Window::close() {
  onClose();
  if (window_) {
    DestroyWindow(window_);
    window_ = nullptr;
  }
  unregisterClassWhenUnused();
}

void Win32Window::show() { ShowWindow(window_, SW_SHOWNORMAL); }

// The child is remembered so that later WM_SIZE and WM_ACTIVATE messages can resize it and give it
// the focus. This window must already be open, since the child takes its client area at once.
void Win32Window::embedChild(HWND child) {
  child_ = child;
  SetParent(child, window_);
  const RECT frame = clientArea();
  MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(child);
}

RECT Win32Window::clientArea() const {
  RECT frame{};
  GetClientRect(window_, &frame);
  return frame;
}

bool Win32Window::onOpen() { return true; }

void Win32Window::onClose() {}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared before onClose, so an override finds no handle, and close doesn't destroy a window
      // that is already going.
      window_ = nullptr;
      onClose();
      unregisterClassWhenUnused();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (child_) {
        const RECT frame = clientArea();
        MoveWindow(child_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (child_) SetFocus(child_);
      return 0;
    case WM_DPICHANGED: {
      // Windows proposes a rectangle already scaled for the new DPI; taking it keeps the window's
      // apparent size. The resize brings a WM_SIZE, which refits the child.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      applyTheme(window);
      return 0;
    default:
      // The message's own window: after WM_DESTROY the object has none, and
      // the last messages must still reach the default procedure.
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW. A message that comes before it finds
  // no stored object and goes to the default procedure below.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Title bar scaling can be switched on only while WM_NCCREATE is being handled.
    enableNonClientDpiScaling(window);
    // Set now rather than after CreateWindowExW returns, because handlers such as WM_SIZE use
    // window_ during creation.
    self->window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->handleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs at open and again on WM_DWMCOLORIZATIONCOLORCHANGED, reading the setting afresh. A value
// that is absent or not a DWORD is passed on as no value.
void applyTheme(HWND window) {
  DWORD stored = 0;
  DWORD size = sizeof(stored);
  std::optional<std::uint32_t> appsUseLightTheme;
  if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, &stored, &size) ==
      ERROR_SUCCESS)
    appsUseLightTheme = stored;
  const auto dark = immersiveDarkMode(appsUseLightTheme);
  if (!dark) return;
  // The attribute is read as a four-byte BOOL, so a C++ bool would have the wrong size.
  const BOOL flag = *dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &flag, sizeof(flag));
}
