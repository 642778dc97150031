#pragma once
// The main window's place and size are given in logical pixels; Windows wants
// physical ones for the monitor the window opens on.

// A rectangle in whole pixels.
struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

// The pixels of a monitor that has no scaling.
inline constexpr unsigned kBaseDpi = 96;

// The logical rectangle scaled by dpi / 96, each value cut toward zero.
WindowRect scaledWindowRect(const WindowRect& logical, unsigned dpi);
