#include "gcode/estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orva {

namespace {

constexpr double kMinimumFeed = 1.0;  // mm/min, GRBL's floor for any move

struct Block {
  double length;        // mm
  double nominalSqr;    // (mm/s)²
  double acceleration;  // mm/s²
  double maxEntrySqr;   // (mm/s)², the junction limit before this block
};

// GRBL's limit_value_by_axis_maximum: the largest value along the unit
// vector that keeps every axis within its own limit (the same on X and Y).
double alongAxes(double limit, double ux, double uy) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  return m > 0 ? limit / m : limit;
}

// Time for one block's trapezoid (or triangle) from v0 to v1.
double blockSeconds(const Block& b, double v0Sqr, double v1Sqr) {
  const double a = b.acceleration, d = b.length;
  const double v0 = std::sqrt(v0Sqr), v1 = std::sqrt(v1Sqr);
  const double accelDist = (b.nominalSqr - v0Sqr) / (2 * a);
  const double decelDist = (b.nominalSqr - v1Sqr) / (2 * a);
  if (accelDist + decelDist <= d) {
    const double vn = std::sqrt(b.nominalSqr);
    return (vn - v0) / a + (vn - v1) / a + (d - accelDist - decelDist) / vn;
  }
  const double peak = std::sqrt(std::max({(2 * a * d + v0Sqr + v1Sqr) / 2, v0Sqr, v1Sqr}));
  return (peak - v0) / a + (peak - v1) / a;
}

}  // namespace

double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits, double startX,
                       double startY) {
  const double accel = limits.acceleration > 0 ? limits.acceleration : 1000;
  const double rapid = (limits.rapidRate > 0 ? limits.rapidRate : 6000) / 60;  // mm/s
  const double deviation = std::max(0.0, limits.junctionDeviation);
  const double infinite = std::numeric_limits<double>::infinity();

  std::vector<Block> blocks;
  blocks.reserve(moves.size());
  double seconds = 0;
  double x = startX, y = startY;
  double prevUx = 0, prevUy = 0, prevNominalSqr = 0;
  bool stop = true;  // the first block starts at rest
  for (const MotionMove& m : moves) {
    if (m.dwellSeconds > 0) seconds += m.dwellSeconds;
    if (m.stopBefore || m.dwellSeconds > 0) stop = true;
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
    const double dx = m.x - x, dy = m.y - y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-9) continue;  // GRBL drops moves that go nowhere
    x = m.x;
    y = m.y;
    const double ux = dx / length, uy = dy / length;
    const double maxRate = alongAxes(rapid, ux, uy);
    double nominal = m.rapid ? maxRate : std::min(std::max(m.feed, kMinimumFeed) / 60, maxRate);
    Block b{length, nominal * nominal, alongAxes(accel, ux, uy), 0};
    if (!stop) {
      // Junction deviation: the fastest speed at which the corner's arc of
      // the given deviation keeps within the acceleration limit.
      double junctionSqr;
      const double cosTheta = -(prevUx * ux + prevUy * uy);
      if (cosTheta > 0.999999) {
        junctionSqr = 0;  // a full reversal
      } else if (cosTheta < -0.999999) {
        junctionSqr = infinite;  // straight on
      } else {
        double jx = ux - prevUx, jy = uy - prevUy;
        const double jl = std::sqrt(jx * jx + jy * jy);
        const double junctionAccel = alongAxes(accel, jx / jl, jy / jl);
        const double sinHalf = std::sqrt(0.5 * (1 - cosTheta));
        junctionSqr = junctionAccel * deviation * sinHalf / (1 - sinHalf);
      }
      b.maxEntrySqr = std::min({junctionSqr, b.nominalSqr, prevNominalSqr});
    }
    blocks.push_back(b);
    prevUx = ux;
    prevUy = uy;
    prevNominalSqr = b.nominalSqr;
    stop = false;
  }
  const size_t n = blocks.size();
  if (n == 0) return seconds;

  // blocks[i].maxEntrySqr becomes the planned speed² at which block i
  // starts; `exitSqr` after the last block is rest.
  // The planner sees only its own blocks: when block i runs, the head must be
  // able to stop by the end of block i + plannerBlocks - 1. With the full
  // plan's own limits (applied by the passes below) this adds one bound: the
  // speed² at the end of block i is at most 2·a·d summed over the blocks
  // after it that the planner holds (a sliding sum, refreshed now and then so
  // rounding never piles up).
  auto reach = [&](size_t k) { return 2 * blocks[k].acceleration * blocks[k].length; };
  const size_t window = limits.plannerBlocks > 0 ? size_t(limits.plannerBlocks) : 0;
  if (window > 1 && n > window) {
    double sum = 0;
    for (size_t k = 1; k < window; ++k) sum += reach(k);
    for (size_t i = 0; i + window < n; ++i) {
      // sum covers blocks i+1 .. i+window-1
      blocks[i + 1].maxEntrySqr = std::min(blocks[i + 1].maxEntrySqr, sum);
      if ((i & 1023) == 1023) {
        sum = 0;
        for (size_t k = i + 2; k <= i + window; ++k) sum += reach(k);
      } else {
        sum += reach(i + window) - reach(i + 1);
      }
    }
  }
  // Backward pass: every block can slow down to what follows; forward pass:
  // every block can speed up from what came before.
  double next = 0;
  for (size_t i = n; i-- > 0;) {
    blocks[i].maxEntrySqr = std::min(blocks[i].maxEntrySqr, next + reach(i));
    next = blocks[i].maxEntrySqr;
  }
  blocks[0].maxEntrySqr = 0;
  for (size_t i = 0; i < n; ++i) {
    const double entrySqr = blocks[i].maxEntrySqr;
    double exitSqr = i + 1 < n ? blocks[i + 1].maxEntrySqr : 0;
    exitSqr = std::min(exitSqr, entrySqr + reach(i));
    if (i + 1 < n) blocks[i + 1].maxEntrySqr = exitSqr;
    seconds += blockSeconds(blocks[i], entrySqr, exitSqr);
  }
  return seconds;
}

}  // namespace orva
