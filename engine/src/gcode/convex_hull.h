#pragma once
// The convex hull of what burns: the outline a frame traces round a job.

#include <cstddef>
#include <vector>

#include "document.h"

namespace orva {

// Counter-clockwise, starting at the lowest-leftmost point, without repeated
// or collinear points. One or two points come back as they are (deduplicated).
std::vector<Point> convexHull(std::vector<Point> points);

// Gathers points for a hull in bounded memory: runs of points on one row
// (raster lines) keep only their two ends, and whenever the store grows past
// its limit it is replaced by its own hull, which changes nothing in the end.
class HullCollector {
 public:
  void add(Point p);
  std::vector<Point> hull();  // the hull of everything added
  bool empty() const { return points_.empty() && !runOpen_; }

 private:
  void flushRun();
  std::vector<Point> points_;
  size_t limit_ = 1 << 18;
  bool runOpen_ = false;
  double runY_ = 0, runMinX_ = 0, runMaxX_ = 0;
};

}  // namespace orva
