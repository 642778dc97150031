#pragma once
// Cuts imported outlines to the window they are seen through (a nested
// viewport, a page's crop box), so nothing a viewer hides gets burned.

#include <cstddef>
#include <vector>

#include "document.h"
#include "import/drawing.h"

namespace orva {

// Keeps what of paths[from...] lies inside `window` (a simple polygon in
// mm). A filled outline is an area and is cut along the window's edge; a
// stroke is a line and is cut into the stretches inside. An outline both
// filled and stroked comes back as both: its fill's area, and its stroke's
// stretches.
void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<Point>& window);
// The same through a window of several polygons (a clip path of many
// shapes), inside where the rule says: nonzero, or even-odd.
void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<std::vector<Point>>& windows,
                  bool evenOdd);
// The area inside `rings` by the rule, as rings that mean the same under
// the nonzero rule (outer rings one way round, holes the other), so the
// areas of several shapes, each by its own rule, can be put together.
std::vector<std::vector<Point>> areaOf(const std::vector<std::vector<Point>>& rings, bool evenOdd);

enum class AreaOp { Intersection, Union, Difference };
// Two areas, each as rings under the nonzero rule, put together by `op`
// (`a` less `b` for a difference); the result is in the same form.
std::vector<std::vector<Point>> combineAreas(const std::vector<std::vector<Point>>& a,
                                             const std::vector<std::vector<Point>>& b, AreaOp op);

}  // namespace orva
