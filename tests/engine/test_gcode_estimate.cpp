// The planner estimate against cases worked by hand from GRBL's motion rules.
#include <gtest/gtest.h>

#include <cmath>

#include "gcode/estimate.h"

using orva::estimateSeconds;
using orva::MachineLimits;
using orva::MotionMove;

namespace {

MotionMove feedTo(double x, double y, double feed) { return {x, y, feed, false}; }
MotionMove rapidTo(double x, double y) { return {x, y, 0, true}; }

TEST(Estimate, SingleMoveTrapezoid) {
  // 100 mm at 100 mm/s, 1000 mm/s²: 5 mm up to speed, 5 mm down, 90 mm cruise.
  MachineLimits limits;
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 6000)}, limits), 0.1 + 0.1 + 0.9, 1e-9);
  // Feeds above the rapid rate are held to it.
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 20000)}, limits), 1.1, 1e-9);
  EXPECT_NEAR(estimateSeconds({rapidTo(100, 0)}, limits), 1.1, 1e-9);
}

TEST(Estimate, ShortMoveIsATriangle) {
  // 4 mm never reaches 100 mm/s: peak² = a·d = 4000, up and down at 1000 mm/s².
  MachineLimits limits;
  EXPECT_NEAR(estimateSeconds({feedTo(4, 0, 6000)}, limits), 2 * std::sqrt(4000.0) / 1000, 1e-9);
}

TEST(Estimate, DiagonalUsesBothAxes) {
  // Along 45° each axis carries 1/√2 of the motion, so GRBL allows √2 times
  // the rate and the acceleration along the path: 141.42 mm/s, 1414.2 mm/s².
  MachineLimits limits;
  const double d = 100 * std::sqrt(2.0), v = 100 * std::sqrt(2.0), a = 1000 * std::sqrt(2.0);
  const double expected = 2 * v / a + (d - v * v / a) / v;
  EXPECT_NEAR(estimateSeconds({rapidTo(100, 100)}, limits), expected, 1e-9);
}

TEST(Estimate, RightAngleCornerAtJunctionDeviationSpeed) {
  // A 90° corner: sin(θ/2) = √½; the junction direction (-1, 1)/√2 lets the
  // axes give 1000·√2 mm/s²; v² = a·δ·s/(1 − s).
  MachineLimits limits;
  const double s = std::sqrt(0.5);
  const double vj2 = 1000 * std::sqrt(2.0) * 0.01 * s / (1 - s);
  const double vj = std::sqrt(vj2);
  EXPECT_NEAR(vj, 5.843, 0.001);
  const double accelDist = 10000.0 / 2000, decelDist = (10000 - vj2) / 2000;
  const double leg = 0.1 + (100 - vj) / 1000 + (100 - accelDist - decelDist) / 100;
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 6000), feedTo(100, 100, 6000)}, limits), 2 * leg, 1e-9);
  // Straight on, the two halves join at full speed: one 200 mm trapezoid.
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 6000), feedTo(200, 0, 6000)}, limits), 0.2 + 1.9, 1e-9);
  // A reversal stops dead: two separate 100 mm moves.
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 6000), feedTo(0, 0, 6000)}, limits), 2 * 1.1, 1e-9);
  // A planner stop (M5 between them) also rests at the corner.
  MotionMove second = feedTo(200, 0, 6000);
  second.stopBefore = true;
  second.dwellSeconds = 0.5;
  EXPECT_NEAR(estimateSeconds({feedTo(100, 0, 6000), second}, limits), 2 * 1.1 + 0.5, 1e-9);
}

TEST(Estimate, RasterTurnarounds) {
  // Rows of 100 mm back and forth, 0.1 mm rapid steps between them: every
  // row enters and leaves at the 90° junction speed; each step is a triangle
  // from that speed and back.
  MachineLimits limits;
  limits.plannerBlocks = 0;
  const int rows = 20;
  std::vector<MotionMove> moves;
  for (int r = 0; r < rows; ++r) {
    if (r) moves.push_back(rapidTo(r % 2 ? 100 : 0, r * 0.1));
    moves.push_back(feedTo(r % 2 ? 0 : 100, r * 0.1, 6000));
  }
  const double s = std::sqrt(0.5);
  const double vj2 = 1000 * std::sqrt(2.0) * 0.01 * s / (1 - s), vj = std::sqrt(vj2);
  const double decel = (10000 - vj2) / 2000;
  const double firstRow = 0.1 + (100 - vj) / 1000 + (100 - 5 - decel) / 100;  // from rest
  const double midRow = 2 * (100 - vj) / 1000 + (100 - 2 * decel) / 100;
  const double stepPeak = std::sqrt((2 * 1000 * 0.1 + 2 * vj2) / 2);
  const double step = 2 * (stepPeak - vj) / 1000;
  const double expected = 2 * firstRow + (rows - 2) * midRow + (rows - 1) * step;
  EXPECT_NEAR(estimateSeconds(moves, limits), expected, 1e-9);
  // The planner's 15 blocks are far more than a 100 mm row needs to stop.
  limits.plannerBlocks = 15;
  EXPECT_NEAR(estimateSeconds(moves, limits), expected, 1e-9);
}

TEST(Estimate, ShortMovesAreSlowedByThePlannersReach) {
  // 0.1 mm moves in a line: with 15 blocks held, the head must stop within
  // the 14 after the running one (1.4 mm), so each junction is at
  // v² = 2·1000·1.4 = 2800, and each block rises in its middle to
  // v² = 2800 + 1000·0.1 before it falls back.
  auto line = [](int n) {
    std::vector<MotionMove> moves;
    for (int i = 1; i <= n; ++i) moves.push_back(feedTo(i * 0.1, 0, 6000));
    return moves;
  };
  MachineLimits limits;
  const double perBlock = 2 * (std::sqrt(2900.0) - std::sqrt(2800.0)) / 1000;
  EXPECT_NEAR(estimateSeconds(line(2000), limits) - estimateSeconds(line(1000), limits), 1000 * perBlock, 1e-9);
  // Without that limit the same 100 mm take a plain trapezoid.
  limits.plannerBlocks = 0;
  EXPECT_NEAR(estimateSeconds(line(1000), limits), 1.1, 1e-9);
}

TEST(Estimate, NothingToDo) {
  MachineLimits limits;
  EXPECT_EQ(estimateSeconds({}, limits), 0);
  EXPECT_EQ(estimateSeconds({rapidTo(0, 0), feedTo(0, 0, 100)}, limits), 0);  // no distance
  EXPECT_NEAR(estimateSeconds({feedTo(5, 5, 100)}, limits, 5, 5), 0, 1e-12);
}

}  // namespace
