#pragma once
// Kerf compensation for line mode: a shape's closed outlines, taken as one
// area by the even-odd rule, grown by the offset (parts get bigger, holes
// smaller) with mitred corners.

#include <vector>

#include "document.h"

namespace orva {

// Rings in bed millimetres; outer rings counter-clockwise, holes clockwise.
std::vector<std::vector<Point>> kerfOffset(const std::vector<std::vector<Point>>& closed, double offset);

// The same through the general polygon clipper only, for any shape: the
// result kerfOffset must match exactly.
std::vector<std::vector<Point>> kerfOffsetByClipper(const std::vector<std::vector<Point>>& closed, double offset);

}  // namespace orva
