#include "gcode/estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Two values at once: each lane is the very operation on its own, so the
// bits are those of one at a time, at half the work of the divider, which
// is what planning a long raster row waits on.
using Pair = double __attribute__((vector_size(16)));

Pair roots(Pair v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// Square roots of `n` values, a pair at a time.
void rootsOf(const double* v, double* out, size_t n) {
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    const Pair r = roots(Pair{v[i], v[i + 1]});
    out[i] = r[0];
    out[i + 1] = r[1];
  }
  if (i < n) out[i] = std::sqrt(v[i]);
}

}  // namespace

// Blocks from..to - 1, each timed from its entry speed² to the next one's
// (`lastExitSqr` for the last): a trapezoid, or a triangle if too short to
// reach its nominal speed.
void MotionPlanner::time(size_t from, size_t to, double lastExitSqr) {
  const size_t n = to - from;
  if (speedSqr_.size() < n + 1) {
    speedSqr_.resize(n + 1);
    speed_.resize(n + 1);
    peak_.resize(n + 1);
  }
  for (size_t i = 0; i < n; ++i) speedSqr_[i] = at(from + i).maxEntrySqr;
  speedSqr_[n] = lastExitSqr;
  rootsOf(speedSqr_.data(), speed_.data(), n + 1);
  for (size_t i = 0; i < n; ++i)
    peak_[i] = std::max({(at(from + i).reach + speedSqr_[i] + speedSqr_[i + 1]) / 2, speedSqr_[i], speedSqr_[i + 1]});
  rootsOf(peak_.data(), peak_.data(), n);
  double seconds = seconds_;  // in a register, not stored back at every block
  for (size_t i = 0; i < n; ++i) {
    const Block& b = at(from + i);
    const double d = b.length, nominalSqr = b.nominalSqr, vn = b.nominal, a = b.acceleration;
    const double v0Sqr = speedSqr_[i], v1Sqr = speedSqr_[i + 1];
    // A block's ends are most often at rest or at its own nominal speed,
    // whose roots are known (√(v·v) is v exactly in binary floating point).
    const double v0 = v0Sqr == nominalSqr ? vn : v0Sqr == 0 ? 0 : speed_[i];
    const double v1 = v1Sqr == nominalSqr ? vn : v1Sqr == 0 ? 0 : speed_[i + 1];
    const double toCruise = nominalSqr - v0Sqr, fromCruise = nominalSqr - v1Sqr;
    // Clearly too short to reach its nominal speed (short raster moves
    // mostly are): the test after, without its two quotients, would say so
    // too, for it differs from this one by rounding only.
    const bool triangle = toCruise >= 0 && fromCruise >= 0 && toCruise + fromCruise > b.reach * (1 + 1e-9);
    if (!triangle) {
      const Pair ramps = Pair{toCruise, fromCruise} / (2 * a);
      const double accelDist = ramps[0], decelDist = ramps[1];
      if (accelDist + decelDist <= d) {
        const Pair q = Pair{vn - v0, vn - v1} / a;
        seconds += q[0] + q[1] + (d - accelDist - decelDist) / vn;
        continue;
      }
    }
    const Pair q = Pair{peak_[i] - v0, peak_[i] - v1} / a;
    seconds += q[0] + q[1];
  }
  seconds_ = seconds;
}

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

// Any move but one on along the row: the general case.
void MotionPlanner::turn(double x, double y, double z, double feed, bool rapid) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  const double dx = x - x_, dy = y - y_, dz = z - z_;
  double length, ux, uy, uz = 0, maxRate, acceleration;
  bool straightOn = false;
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
    // On along the same axis, as a raster row runs: the junction test below
    // would find the cosine exactly -1.
    straightOn = ux == prevUx_ && uy == prevUy_ && prevUz_ == 0;
  } else {
    length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-9) return;  // GRBL drops moves that go nowhere
    ux = dx / length;
    uy = dy / length;
    maxRate = alongAxes(rapid_, ux, uy);
    acceleration = alongAxes(accel_, ux, uy);
  }
  x_ = x;
  y_ = y;
  z_ = z;
  if (feed != lastFeed_ || rapid != lastRapid_ || maxRate != lastMaxRate_) {
    // A new rate: most moves keep the one before, and its quotient.
    lastFeed_ = feed;
    lastRapid_ = rapid;
    lastMaxRate_ = maxRate;
    lastNominal_ = rapid ? maxRate : std::min(std::max(feed, kMinimumFeed) / 60, maxRate);
    lastNominalSqr_ = lastNominal_ * lastNominal_;
  }
  double maxEntrySqr = 0;
  if (!stop_ && straightOn) {
    maxEntrySqr = std::min({std::numeric_limits<double>::infinity(), lastNominalSqr_, prevNominalSqr_});
  } else if (!stop_) {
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
    maxEntrySqr = std::min({junctionSqr, lastNominalSqr_, prevNominalSqr_});
  }
  prevUx_ = ux;
  prevUy_ = uy;
  prevUz_ = uz;
  prevNominalSqr_ = lastNominalSqr_;
  stop_ = false;
  // What the next block takes on if it goes on the same way.
  rowDirection_ = dz == 0 && dy == 0 ? int(ux) : 0;
  windowSum_ = push(windowSum_, length, lastNominalSqr_, lastNominal_, acceleration, maxEntrySqr);
}

void MotionPlanner::letGo() {
  blocks_.erase(blocks_.begin(), blocks_.begin() + std::ptrdiff_t(first_ - base_));
  base_ = first_;
}

// Block k of the first few, or of a planner that holds no more than one.
void MotionPlanner::start(size_t k) {
  if (window_ > 1) {
    if (k == window_ - 1) {
      windowSum_ = 0;
      for (size_t j = 1; j < window_; ++j) windowSum_ += at(j).reach;
    }
    if (k >= window_) windowSum_ = bound(k - window_, windowSum_);
    if (k == 0) close(0);
  } else if (at(k).maxEntrySqr <= at(k).reach) {
    close(k);
  }
}

double MotionPlanner::refreshed(size_t i) {
  double sum = 0;
  for (size_t j = i + 2; j <= i + window_; ++j) sum += at(j).reach;
  return sum;
}

// Block `c` enters at its own limit: everything before it is planned.
void MotionPlanner::close(size_t c) {
  // Backward: each block can slow down to what follows.
  double next = at(c).maxEntrySqr;
  for (size_t i = c; i-- > first_;) {
    Block& b = at(i);
    b.maxEntrySqr = std::min(b.maxEntrySqr, next + b.reach);
    next = b.maxEntrySqr;
  }
  // Forward: each block can speed up from what came before.
  double entrySqr = at(first_).maxEntrySqr;
  for (size_t i = first_; i < c; ++i) {
    Block& after = at(i + 1);
    after.maxEntrySqr = std::min(after.maxEntrySqr, entrySqr + at(i).reach);
    entrySqr = after.maxEntrySqr;
  }
  time(first_, c, at(c).maxEntrySqr);
  first_ = c;
}

double MotionPlanner::finish() {
  if (count_ == first_) return seconds_;
  // The head ends at rest after the last block.
  double next = 0;
  for (size_t i = count_; i-- > first_;) {
    Block& b = at(i);
    b.maxEntrySqr = std::min(b.maxEntrySqr, next + b.reach);
    next = b.maxEntrySqr;
  }
  double exitSqr = 0;
  for (size_t i = first_; i < count_; ++i) {
    const Block& b = at(i);
    exitSqr = std::min(i + 1 < count_ ? at(i + 1).maxEntrySqr : 0, b.maxEntrySqr + b.reach);
    if (i + 1 < count_) at(i + 1).maxEntrySqr = exitSqr;
  }
  time(first_, count_, exitSqr);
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
