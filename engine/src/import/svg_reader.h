#pragma once
// Reads an SVG file into outlines in millimetres. Only the file itself is
// read: references to other files or addresses are never followed, and of
// XML entities only the file's own are expanded, within a bound.

#include <string_view>

#include "import/drawing.h"

namespace orva {

// Throws CommandError with a plain sentence when the file is not an SVG
// drawing or is too big.
Drawing readSvg(std::string_view bytes);

}  // namespace orva
