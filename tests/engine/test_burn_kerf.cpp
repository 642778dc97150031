// The kerf offset's direct road for convex outlines must give exactly what
// the general clipper gives, point for point and in the same order (the cut
// starts and runs the same way either way).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "burn/kerf_offset.h"

namespace {

using orva::Point;
using Ring = std::vector<Point>;

// Points run from angle phase in the direction of growing angle, and k stops at n - 1, so the ring
// closes implicitly and its first point is not repeated. With n = 4, r = 1 and the centre at 0 the
// corners are about (1, 0), (0, 1), (-1, 0), (0, -1).
Ring regular(double cx, double cy, double r, int n, double phase = 0) {
  Ring out;
  for (int k = 0; k < n; ++k) {
    const double a = phase + 2 * M_PI * k / n;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return out;
}

Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

// Coordinates are compared as exact doubles, without a tolerance, so a ring that starts at another
// corner or runs the other way fails too. The size checks are ASSERTs because the loops index both
// results; they leave only this helper, and the caller goes on to its next shape.
void expectSame(const std::vector<Ring>& shape, double offset, const std::string& what) {
  const auto fast = orva::kerfOffset(shape, offset);
  const auto slow = orva::kerfOffsetByClipper(shape, offset);
  ASSERT_EQ(fast.size(), slow.size()) << what;
  for (size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i].size(), slow[i].size()) << what << " ring " << i;
    for (size_t k = 0; k < fast[i].size(); ++k) {
      EXPECT_EQ(fast[i][k].x, slow[i][k].x) << what << " ring " << i << " point " << k;
      EXPECT_EQ(fast[i][k].y, slow[i][k].y) << what << " ring " << i << " point " << k;
    }
  }
}

TEST(BurnKerf, MatchesTheClipperOnATableOfShapes) {
  struct Case {
    const char* what;
    std::vector<Ring> shape;
    double offset;
  };
  const Ring square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  Ring closedAgain = regular(50, 50, 0.6, 100);
  closedAgain.push_back(closedAgain.front());
  const std::vector<Case> cases{
      {"disc of 100 points", {regular(10.6, 20.6, 0.6, 100)}, 0.1},
      {"disc drawn clockwise", {reversed(regular(10.6, 20.6, 0.6, 100))}, 0.1},
      {"disc with its first point repeated", {closedAgain}, 0.1},
      {"square", {square}, 0.25},
      {"square clockwise", {reversed(square)}, 0.25},
      {"square with a point halfway along a side", {{{10, 10}, {20, 10}, {30, 10}, {30, 30}, {10, 30}}}, 0.2},
      {"square with a repeated corner", {{{10, 10}, {30, 10}, {30, 10}, {30, 30}, {10, 30}}}, 0.2},
      {"thin triangle (corners squared off)", {{{0, 0}, {50, 0}, {50, 1}}}, 0.5},
      {"big polygon, small offset (nearly straight corners)", {regular(200, 200, 150, 400)}, 0.05},
      {"L shape (a dent)", {{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}}, 0.3},
      {"five-pointed star drawn in one line", {{{0, 0}, {10, 30}, {20, 0}, {-5, 19}, {25, 19}}}, 0.1},
      {"part with a hole", {square, regular(20, 20, 3, 40)}, 0.1},
      {"two discs in one shape", {regular(5, 5, 2, 30), regular(15, 5, 2, 30)}, 0.1},
      {"degenerate: all on a line", {{{0, 0}, {5, 0}, {10, 0}}}, 0.1},
  };
  for (const Case& c : cases) expectSame(c.shape, c.offset, c.what);
}

TEST(BurnKerf, MatchesTheClipperOnRandomConvexOutlines) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> place(0, 400), radius(0.2, 60), angle(0, 2 * M_PI), kerf(0.01, 1.0);
  for (int t = 0; t < 600; ++t) {
    const int n = 3 + int(rng() % 120);
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(angle(rng));
    // Sorted angles take the points once round the ellipse, which keeps the ring convex; unsorted,
    // its sides would cross.
    std::sort(angles.begin(), angles.end());
    // The remainder 0 to 4 gives a squash of 0.2, 0.4, 0.6, 0.8 or 1; a remainder of 2 gives 0.2 +
    // 0.8 * 2 / 4 = 0.6.
    const double cx = place(rng), cy = place(rng), r = radius(rng), squash = 0.2 + 0.8 * (rng() % 5) / 4.0;
    Ring ring;
    for (double a : angles) ring.push_back({cx + r * std::cos(a), cy + r * squash * std::sin(a)});
    if (t % 2) std::reverse(ring.begin(), ring.end());
    expectSame({ring}, kerf(rng), "random outline " + std::to_string(t));
  }
}

TEST(BurnKerf, GrowsADiscByTheOffset) {
  // Mitred corners of a fine polygon lie just outside the true circle.
  const auto grown = orva::kerfOffset({regular(50, 50, 10, 200)}, 0.5);
  ASSERT_EQ(grown.size(), 1u);
  for (Point p : grown[0]) {
    const double r = std::hypot(p.x - 50, p.y - 50);
    // The sides of the 200-gon lie 10 * cos(pi / 200), about 9.9988, from the centre. Moved out by
    // 0.5 they meet at 10.4988 / cos(pi / 200), about 10.50006, which is inside both bounds.
    EXPECT_GT(r, 10.5 - 0.002);
    EXPECT_LT(r, 10.5 + 0.005);
  }
}

}  // namespace
