#pragma once
// One continuous piece of a burn: the head travels (laser off) to the first
// point, then moves through the others; segment i (from point i to i + 1)
// burns at power[i] percent, 0 meaning the beam is off while moving (tabs,
// overscan, gaps inside a scan line).

#include <vector>

#include "document.h"

namespace orva {

struct Stroke {
  std::vector<Point> points;
  std::vector<double> power;  // points.size() - 1 entries
};

}  // namespace orva
