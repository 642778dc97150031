#pragma once
// Text as vector outlines: the words shaped with HarfBuzz in the chosen font,
// each glyph's closed contours flattened to polylines fine enough for the
// laser. Every contour is its own closed polyline, holes included, so a fill
// layer filling by the even-odd rule fills the letters and leaves their
// counters open.

#include <optional>
#include <string>
#include <vector>

#include "document.h"

namespace orva {

// The line a text follows when it does not run straight.
struct TextPath {
  bool arc = true;  // "kind": "arc", else "path" (the outline of another shape)
  double radius = 20;
  bool bottom = false;
  std::vector<Point> points;  // the guide, in the layout's frame
  bool closed = false;
  bool reversed = false;
  double position = 0.5;  // 0 to 1
};

struct TextSettings {
  std::string string;
  std::string fontName = "Helvetica";
  double size = 10;  // mm: the font's em
  std::optional<TextPath> path;
  int weight = 400;  // CSS weight; texts of the design are regular, imported ones may be bold
};

// Reads and checks the settings of a text; throws CommandError with a sentence.
TextSettings textSettingsFromJson(const Json& settings);

// Lays out `shown` (the settings' string with its fields filled in) in the
// settings' font and size, on `layer`. The lines come in the layout's own frame:
// - straight: the first line's baseline starts at (0, 0); lines run down;
// - arc on the top: the circle's topmost point is (0, 0), its centre
//   (0, -radius); the text reads clockwise over it, glyphs standing outside;
// - arc on the bottom: the bottommost point is (0, 0), the centre
//   (0, radius); the text reads counter-clockwise under it, glyphs inside;
// - on a guide: the guide's own frame.
// Each glyph of a bent line sits with the middle of its baseline on the curve,
// turned to follow it.
std::vector<Polyline> layoutText(const TextSettings& settings, const std::string& shown, const std::string& layer);

// How far `shown` advances the pen laid out on one straight line, in mm,
// spaces at its ends included.
double lineAdvance(const TextSettings& settings, const std::string& shown);

}  // namespace orva
