#pragma once
// A number for each shape of a design view that stays with the shape for as
// long as its text stays the same, in every later view, and is never given
// to another text. During a drag every view repeats all but the moved shapes;
// whoever derives something from each shape (the canvas's paths, boxes and
// hashes) keeps it by these numbers instead of reading every shape again,
// however many views went by in between.
#include <cstdint>
#include <memory>
#include <vector>

#include "json.h"

struct ShapeSerials {
  std::weak_ptr<const Json> view;  // the view they number
  std::vector<std::uint64_t> of;   // one a shape, in the view's order
};
