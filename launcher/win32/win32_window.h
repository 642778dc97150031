#pragma once
// A plain top-level window: it registers its window class once, sizes itself
// for the monitor's DPI, keeps one child view filling its client area,
// follows the user's light or dark app theme in its title bar and hands its
// messages to handleMessage.
#include <windows.h>

#include <string>

class Win32Window {
 public:
  struct Point {
    int x;
    int y;
  };
  struct Size {
    int width;
    int height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the window, hidden, at origin and size in logical pixels; an
  // earlier window of this object goes first. False when it can't be made
  // or onOpen refuses.
  bool open(const std::wstring& title, Point origin, Size size);
  void close();
  void show();
  // Destroying the window then ends the thread's message loop.
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  void embedChild(HWND child);
  RECT clientArea() const;
  HWND handle() const { return window_; }

 protected:
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool onOpen();
  virtual void onClose();

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool quitOnClose_ = false;
  HWND window_ = nullptr;
  HWND child_ = nullptr;
};

// Dark or light title bar from the user's app theme; unchanged when the
// setting can't be read.
void applyTheme(HWND window);
