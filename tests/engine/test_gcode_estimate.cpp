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

MotionMove zTo(double x, double y, double z) {
  MotionMove m = rapidTo(x, y);
  m.z = z;
  return m;
}

TEST(Estimate, ZMovesUseTheZAxisRateAndAcceleration) {
  // GRBL's Z defaults: 500 mm/min (8.33 mm/s) and 10 mm/s², whatever X and Y allow.
  MachineLimits limits;
  limits.zRapidRate = 500;
  limits.zAcceleration = 10;
  // 1 mm from rest to rest is a triangle: peak² = a·d = 10.
  EXPECT_NEAR(estimateSeconds({zTo(0, 0, -1)}, limits), 2 * std::sqrt(10.0) / 10, 1e-9);
  // 10 mm reaches 8.33 mm/s after 3.47 mm, cruises 3.06 mm and stops.
  const double v = 500.0 / 60, ramp = v * v / 20;
  EXPECT_NEAR(estimateSeconds({zTo(0, 0, 10)}, limits), 2 * v / 10 + (10 - 2 * ramp) / v, 1e-9);
}

TEST(Estimate, ZStepBetweenPassesJoinsTheLinesAtTheCornerSpeed) {
  // A cut along X, a step down, the travel back: two right-angle corners
  // whose junction direction (∓1, 0, −1)/√2 is held by Z's 10 mm/s², so
  // v² = 10·√2·0.01·s/(1 − s) with s = √½: 0.584 mm/s.
  MachineLimits limits;
  const double s = std::sqrt(0.5), vj2 = 10 * std::sqrt(2.0) * 0.01 * s / (1 - s), vj = std::sqrt(vj2);
  // The cut: 10 mm at 10 mm/s, up from rest, down to vj.
  const double cut = 0.01 + (10 - vj) / 1000 + (10 - 0.05 - (100 - vj2) / 2000) / 10;
  // The step: 1 mm between vj and vj, a triangle of peak² = (2·a·d + 2·vj²)/2.
  const double peak = std::sqrt((20 + 2 * vj2) / 2), step = 2 * (peak - vj) / 10;
  // The travel back: 10 mm from vj; it reaches 100 mm/s just after 5 mm.
  const double travel = (100 - vj) / 1000 + 0.1 + (10 - (10000 - vj2) / 2000 - 5) / 100;
  MotionMove cutMove = feedTo(10, 0, 600);
  EXPECT_NEAR(estimateSeconds({cutMove, zTo(10, 0, -1), {0, 0, 0, true, false, 0, -1}}, limits), cut + step + travel,
              1e-9);
}

TEST(Estimate, NothingToDo) {
  MachineLimits limits;
  EXPECT_EQ(estimateSeconds({}, limits), 0);
  EXPECT_EQ(estimateSeconds({rapidTo(0, 0), feedTo(0, 0, 100)}, limits), 0);  // no distance
  EXPECT_NEAR(estimateSeconds({feedTo(5, 5, 100)}, limits, 5, 5), 0, 1e-12);
}

}  // namespace
