#pragma once
// Line mode: outlines traced one by one. Cuts are moved out of parts and into
// their holes by the layer's offset, every outline is cut before the outline
// around it (a hole before its part, a part before the hole it sits in), tabs
// leave gaps in parts, and the next outline is always the nearest free one.

#include <vector>

#include "burn/stroke.h"
#include "document.h"

namespace orva {

// The outlines of one shape in bed millimetres.
struct ShapeOutlines {
  std::vector<std::vector<Point>> closed;  // without the repeated first point
  std::vector<std::vector<Point>> open;
};

// One pass over the layer's shapes, starting from `start`, in cutting order.
std::vector<Stroke> linePaths(const std::vector<ShapeOutlines>& shapes, const Layer& layer, Point start);

}  // namespace orva
