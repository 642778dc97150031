/*
 * Multiplies a rectangle's place and size by dpi / 96: at 120 DPI the scale is 1.25, so a width of
 * 801 becomes 1001.25 and is cut to 1001.
 */
#include "window_rect.h"

namespace {
int scaled(int value, double scale) { return static_cast<int>(value * scale); }
}  // namespace

WindowRect scaledWindowRect(const WindowRect& logical, unsigned dpi) {
  const double scale = static_cast<double>(dpi) / kBaseDpi;
  return {scaled(logical.left, scale), scaled(logical.top, scale), scaled(logical.width, scale),
          scaled(logical.height, scale)};
}
