#pragma once
// The smallest turned rectangle round a set of bed points, described the way
// people read a board or a sheet: its middle, its long and short side, and
// the angle of the long side from the bed's x axis.

#include <vector>

#include "document.h"

namespace orva {

struct OrientedBox {
  Point centre;
  double length = 0, breadth = 0;      // length >= breadth
  double angle = 0;                    // degrees, counter-clockwise, in (-90, 90]
  std::vector<Point> corners() const;  // counter-clockwise

  static OrientedBox around(const std::vector<Point>& points);
};

// Twice the signed area: positive when the points run counter-clockwise.
double signedArea2(const std::vector<Point>& polygon);

}  // namespace orva
