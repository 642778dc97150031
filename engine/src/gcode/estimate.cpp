#include "gcode/estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orva {

namespace {

constexpr double kMinimumFeed = 1.0;  // mm/min, GRBL's floor for any move

// GRBL's limit_value_by_axis_maximum: the largest value along the unit
// vector that keeps every axis within its own limit (the same on X and Y).
double alongAxes(double limit, double ux, double uy) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  return m > 0 ? limit / m : limit;
}

// The same with Z, whose limit is its own: the smallest of each moving
// axis's limit over its share of the unit vector.
double alongAxes(double limitXY, double limitZ, double ux, double uy, double uz) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  double v = m > 0 ? limitXY / m : std::numeric_limits<double>::infinity();
  if (uz != 0) v = std::min(v, limitZ / std::fabs(uz));
  return std::isfinite(v) ? v : limitXY;
}

// √v² for a block's speed: its ends are most often at rest or at its own
// nominal speed, whose roots are known (√(v·v) is v exactly in binary
// floating point), so the root is taken only for the speeds between.
double speedOf(double vSqr, double nominalSqr, double nominal) {
  if (vSqr == nominalSqr) return nominal;
  if (vSqr == 0) return 0;
  return std::sqrt(vSqr);
}

// Time for one block's trapezoid (or triangle) from v0 to v1.
double blockSeconds(double d, double nominalSqr, double vn, double a, double v0Sqr, double v1Sqr) {
  const double v0 = speedOf(v0Sqr, nominalSqr, vn), v1 = speedOf(v1Sqr, nominalSqr, vn);
  const double toCruise = nominalSqr - v0Sqr, fromCruise = nominalSqr - v1Sqr;
  if (toCruise >= 0 && fromCruise >= 0 && toCruise + fromCruise > 2 * a * d * (1 + 1e-9)) {
    // Clearly too short to reach its nominal speed (short raster moves
    // mostly are): the test below, without its two quotients, would say so
    // too, for it differs from this one by rounding only.
    const double peak = std::sqrt(std::max({(2 * a * d + v0Sqr + v1Sqr) / 2, v0Sqr, v1Sqr}));
    return (peak - v0) / a + (peak - v1) / a;
  }
  const double accelDist = (nominalSqr - v0Sqr) / (2 * a);
  const double decelDist = (nominalSqr - v1Sqr) / (2 * a);
  if (accelDist + decelDist <= d) return (vn - v0) / a + (vn - v1) / a + (d - accelDist - decelDist) / vn;
  const double peak = std::sqrt(std::max({(2 * a * d + v0Sqr + v1Sqr) / 2, v0Sqr, v1Sqr}));
  return (peak - v0) / a + (peak - v1) / a;
}

}  // namespace

MotionPlanner::MotionPlanner(const MachineLimits& limits, double startX, double startY, double seconds)
    : accel_(limits.acceleration > 0 ? limits.acceleration : 1000),
      rapid_((limits.rapidRate > 0 ? limits.rapidRate : 6000) / 60),  // mm/s
      zAccel_(limits.zAcceleration > 0 ? limits.zAcceleration : 10),
      zRapid_((limits.zRapidRate > 0 ? limits.zRapidRate : 500) / 60),
      deviation_(std::max(0.0, limits.junctionDeviation)),
      window_(limits.plannerBlocks > 0 ? size_t(limits.plannerBlocks) : 0),
      seconds_(seconds),
      x_(startX),
      y_(startY) {}

void MotionPlanner::add(const MotionMove& m) {
  if (m.stopBefore || m.dwellSeconds > 0) stop_ = true;
  if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z)) return;
  const double dx = m.x - x_, dy = m.y - y_, dz = m.z - z_;
  double length, ux, uy, uz = 0, maxRate, acceleration;
  if (dz != 0) {
    length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length < 1e-9) return;
    ux = dx / length;
    uy = dy / length;
    uz = dz / length;
    maxRate = alongAxes(rapid_, zRapid_, ux, uy, uz);
    acceleration = alongAxes(accel_, zAccel_, ux, uy, uz);
  } else if (dy == 0 || dx == 0) {
    // Along one axis (every raster move): the root and the quotients below
    // come out exactly as these, without working them.
    length = std::fabs(dx + dy);
    if (length < 1e-9) return;
    ux = dy == 0 ? (dx > 0 ? 1.0 : -1.0) : 0.0;
    uy = dy == 0 ? 0.0 : (dy > 0 ? 1.0 : -1.0);
    maxRate = rapid_;
    acceleration = accel_;
  } else {
    length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-9) return;  // GRBL drops moves that go nowhere
    ux = dx / length;
    uy = dy / length;
    maxRate = alongAxes(rapid_, ux, uy);
    acceleration = alongAxes(accel_, ux, uy);
  }
  x_ = m.x;
  y_ = m.y;
  z_ = m.z;
  const double nominal = m.rapid ? maxRate : std::min(std::max(m.feed, kMinimumFeed) / 60, maxRate);
  Block b{length, nominal * nominal, nominal, acceleration, 0};
  if (!stop_) {
    // Junction deviation: the fastest speed at which the corner's arc of
    // the given deviation keeps within the acceleration limit.
    double junctionSqr;
    const bool flat = uz == 0 && prevUz_ == 0;  // the common case, worked in the plane
    const double cosTheta = flat ? -(prevUx_ * ux + prevUy_ * uy) : -(prevUx_ * ux + prevUy_ * uy + prevUz_ * uz);
    if (cosTheta > 0.999999) {
      junctionSqr = 0;  // a full reversal
    } else if (cosTheta < -0.999999) {
      junctionSqr = std::numeric_limits<double>::infinity();  // straight on
    } else {
      double jx = ux - prevUx_, jy = uy - prevUy_, jz = uz - prevUz_;
      const double jl = flat ? std::sqrt(jx * jx + jy * jy) : std::sqrt(jx * jx + jy * jy + jz * jz);
      const double junctionAccel =
          flat ? alongAxes(accel_, jx / jl, jy / jl) : alongAxes(accel_, zAccel_, jx / jl, jy / jl, jz / jl);
      const double sinHalf = std::sqrt(0.5 * (1 - cosTheta));
      junctionSqr = junctionAccel * deviation_ * sinHalf / (1 - sinHalf);
    }
    b.maxEntrySqr = std::min({junctionSqr, b.nominalSqr, prevNominalSqr_});
  }
  prevUx_ = ux;
  prevUy_ = uy;
  prevUz_ = uz;
  prevNominalSqr_ = b.nominalSqr;
  stop_ = false;
  if (first_ - base_ > 4096 && 2 * (first_ - base_) > blocks_.size()) {
    blocks_.erase(blocks_.begin(), blocks_.begin() + std::ptrdiff_t(first_ - base_));
    base_ = first_;
  }
  blocks_.push_back(b);
  const size_t k = count_++;
  if (window_ > 1) {
    if (k == window_ - 1) {
      windowSum_ = 0;
      for (size_t j = 1; j < window_; ++j) windowSum_ += at(j).reach();
    }
    if (k >= window_) bound(k - window_);
    if (k == 0) close(0);
  } else if (b.maxEntrySqr <= b.reach()) {
    close(k);
  }
}

// The planner sees only its own blocks: when block i runs, the head must be
// able to stop by the end of block i + window - 1. With the plan's own
// limits this adds one bound: the speed² at the end of block i is at most
// 2·a·d summed over the blocks after it that the planner holds (a sliding
// sum, refreshed now and then so rounding never piles up). Block i + 1 has
// its final limit from then on.
void MotionPlanner::bound(size_t i) {
  Block& next = at(i + 1);
  next.maxEntrySqr = std::min(next.maxEntrySqr, windowSum_);
  if ((i & 1023) == 1023) {
    windowSum_ = 0;
    for (size_t j = i + 2; j <= i + window_; ++j) windowSum_ += at(j).reach();
  } else {
    windowSum_ += at(i + window_).reach() - at(i + 1).reach();
  }
  // A block that can shed its whole entry speed within itself enters at
  // that limit whatever follows (every later speed is at least zero).
  if (next.maxEntrySqr <= next.reach()) close(i + 1);
}

// Block `c` enters at its own limit: everything before it is planned.
void MotionPlanner::close(size_t c) {
  // Backward: each block can slow down to what follows.
  double next = at(c).maxEntrySqr;
  for (size_t i = c; i-- > first_;) {
    Block& b = at(i);
    b.maxEntrySqr = std::min(b.maxEntrySqr, next + b.reach());
    next = b.maxEntrySqr;
  }
  // Forward: each block can speed up from what came before.
  for (size_t i = first_; i < c; ++i) {
    Block& b = at(i);
    Block& after = at(i + 1);
    const double entrySqr = b.maxEntrySqr;
    const double exitSqr = std::min(after.maxEntrySqr, entrySqr + b.reach());
    after.maxEntrySqr = exitSqr;
    seconds_ += blockSeconds(b.length, b.nominalSqr, b.nominal, b.acceleration, entrySqr, exitSqr);
  }
  first_ = c;
}

double MotionPlanner::finish() {
  if (count_ == first_) return seconds_;
  // The head ends at rest after the last block.
  double next = 0;
  for (size_t i = count_; i-- > first_;) {
    Block& b = at(i);
    b.maxEntrySqr = std::min(b.maxEntrySqr, next + b.reach());
    next = b.maxEntrySqr;
  }
  for (size_t i = first_; i < count_; ++i) {
    Block& b = at(i);
    const double entrySqr = b.maxEntrySqr;
    double exitSqr = i + 1 < count_ ? at(i + 1).maxEntrySqr : 0;
    exitSqr = std::min(exitSqr, entrySqr + b.reach());
    if (i + 1 < count_) at(i + 1).maxEntrySqr = exitSqr;
    seconds_ += blockSeconds(b.length, b.nominalSqr, b.nominal, b.acceleration, entrySqr, exitSqr);
  }
  first_ = count_;
  blocks_.clear();
  base_ = count_;
  return seconds_;
}

double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits, double startX,
                       double startY) {
  // Dwells first, as the whole-list plan has always summed them.
  double seconds = 0;
  for (const MotionMove& m : moves)
    if (m.dwellSeconds > 0) seconds += m.dwellSeconds;
  MotionPlanner planner(limits, startX, startY, seconds);
  for (const MotionMove& m : moves) planner.add(m);
  return planner.finish();
}

}  // namespace orva
