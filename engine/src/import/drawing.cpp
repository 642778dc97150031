/*
 * Shared checks and colour texts for the drawing import: a running point count and a finiteness
 * test both end it by throwing, while a colour is "#RRGGBB" text that doubles as the key for its
 * everyday name.
 */
#include "import/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "command_table.h"

namespace orva {

void PointBudget::spend(size_t points) {
  // Added before the test, so a total of exactly the limit still passes.
  used_ += points;
  if (used_ > limit_)
    throw CommandError("This drawing has more than 5 million points, which is more than Orva can import.");
}

void refuseNotFinite() {
  throw CommandError("This drawing holds a number that is infinite or not a number at all, so Orva can't bring it in.");
}

double finiteOrRefuse(double v) {
  if (!std::isfinite(v)) refuseNotFinite();
  return v;
}

std::string hexColour(int r, int g, int b) {
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  // Room for seven characters and the closing zero: clamping keeps each component to two digits,
  // so 300 gives FF and -5 gives 00.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", clamp(r), clamp(g), clamp(b));
  return buf;
}

std::string colourName(const std::string& hex) {
  struct Named {
    const char* hex;
    const char* name;
  };
  static const Named names[] = {
      {"#000000", "Black"},   {"#FFFFFF", "White"}, {"#FF0000", "Red"},    {"#00FF00", "Green"},
      {"#008000", "Green"},   {"#0000FF", "Blue"},  {"#FFFF00", "Yellow"}, {"#00FFFF", "Cyan"},
      {"#FF00FF", "Magenta"}, {"#808080", "Grey"},  {"#C0C0C0", "Silver"}, {"#FFA500", "Orange"},
      {"#800080", "Purple"},  {"#A52A2A", "Brown"}, {"#FFC0CB", "Pink"},   {"#000080", "Navy"},
      {"#800000", "Maroon"},  {"#808000", "Olive"}, {"#008080", "Teal"},   {"#4B0082", "Indigo"},
  };
  // The match is exact, so "#ff0000" finds no name and comes back unchanged.
  for (const auto& n : names)
    if (hex == n.hex) return n.name;
  return hex;
}

}  // namespace orva
