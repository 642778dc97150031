#pragma once
// Cuts imported outlines to the window they are seen through (a nested
// viewport, a page's crop box), so nothing a viewer hides gets burned.

#include <cstddef>
#include <vector>

#include "document.h"
#include "import/drawing.h"

namespace orva {

// Keeps what of paths[from...] lies inside `window` (a simple polygon in
// mm). A filled outline that is not stroked is an area and is cut along the
// window's edge; any other path is a line and is cut into the stretches inside.
void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<Point>& window);

}  // namespace orva
