#include "gcode/convex_hull.h"

#include <algorithm>

namespace orva {

namespace {
double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
}  // namespace

std::vector<Point> convexHull(std::vector<Point> p) {
  std::sort(p.begin(), p.end(), [](Point a, Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
  p.erase(std::unique(p.begin(), p.end(), [](Point a, Point b) { return a.x == b.x && a.y == b.y; }), p.end());
  if (p.size() < 3) return p;
  // Andrew's monotone chain, sorted by y then x so the hull starts at the
  // lowest point of the lowest row.
  std::vector<Point> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  if (h.size() < 3) {  // all points on one line: its two ends
    h = {p.front(), p.back()};
  }
  return h;
}

void HullCollector::add(Point p) {
  if (runOpen_ && p.y == runY_) {
    runMinX_ = std::min(runMinX_, p.x);
    runMaxX_ = std::max(runMaxX_, p.x);
    return;
  }
  flushRun();
  runOpen_ = true;
  runY_ = p.y;
  runMinX_ = runMaxX_ = p.x;
}

void HullCollector::flushRun() {
  if (!runOpen_) return;
  runOpen_ = false;
  points_.push_back({runMinX_, runY_});
  if (runMaxX_ != runMinX_) points_.push_back({runMaxX_, runY_});
  if (points_.size() > limit_) {
    points_ = convexHull(std::move(points_));
    // A hull that is itself large (a huge circle) must not be recomputed at
    // every next point.
    limit_ = std::max(limit_, points_.size() * 4);
  }
}

std::vector<Point> HullCollector::hull() {
  flushRun();
  return convexHull(points_);
}

}  // namespace orva
