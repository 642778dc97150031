// The convex hull behind every job outline and design frame.
#include <gtest/gtest.h>

#include <random>

#include "gcode/convex_hull.h"

using orva::convexHull;
using orva::HullCollector;
using orva::Point;

namespace {

bool same(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

TEST(Hull, SmallAndDegenerateSets) {
  EXPECT_TRUE(convexHull({}).empty());
  EXPECT_TRUE(same(convexHull({{1, 2}, {1, 2}}), {{1, 2}}));
  // Points on one line: its two ends.
  EXPECT_TRUE(same(convexHull({{2, 2}, {0, 0}, {1, 1}, {3, 3}}), {{0, 0}, {3, 3}}));
  // Collinear edge points and inner points are dropped; counter-clockwise
  // from the lowest, leftmost point.
  EXPECT_TRUE(same(convexHull({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}, {0, 5}}),
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST(Hull, CollectorMatchesTheDirectHullPastItsCompaction) {
  // Far more points than the collector keeps at once, in rows and scattered.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-100, 100);
  std::vector<Point> all;
  HullCollector c;
  for (int i = 0; i < 700000; ++i) {
    Point p = i % 2 ? Point{u(rng), u(rng)} : Point{u(rng), double(i / 1000)};
    all.push_back(p);
    c.add(p);
  }
  all.push_back({150, 150});
  c.add({150, 150});
  EXPECT_TRUE(same(c.hull(), convexHull(all)));
}

}  // namespace
