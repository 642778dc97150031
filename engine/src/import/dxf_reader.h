#pragma once
// Reads a text (ASCII) DXF drawing into outlines in millimetres: lines,
// polylines with bulges, arcs, circles, ellipses, splines and inserted
// blocks, with their colours by index or true colour.

#include <string_view>

#include "import/drawing.h"

namespace orva {

// Throws CommandError with a plain sentence when the file is not a DXF
// drawing Orva can read, or is too big.
Drawing readDxf(std::string_view bytes);

}  // namespace orva
