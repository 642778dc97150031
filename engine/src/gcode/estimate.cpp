#include "gcode/estimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVA_FOUR_LANES 1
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

// The processor runs four lanes of doubles (the library itself is built
// for any x86-64, so this is asked once at run time).
bool canRunFourLanes() {
#if defined(ORVA_FOUR_LANES)
  static const bool can = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return can;
#else
  return false;
#endif
}

std::atomic<bool>& fourLanes() {
  static std::atomic<bool> on{canRunFourLanes()};
  return on;
}

#if defined(ORVA_FOUR_LANES)
// A block's fields as the planner stores them, in doubles from its start.
constexpr size_t kBlockDoubles = 6, kLength = 0, kNominalSqr = 1, kNominal = 2, kAcceleration = 3, kMaxEntrySqr = 4,
                 kReach = 5;

// `ifSet` in the lanes `mask` (a comparison's) has set, else `otherwise`:
// in bitwise operations, which the compiler keeps as they are (a blend it
// may take apart lane by lane where four lanes of integers are missing).
__attribute__((target("avx"))) inline __m256d select(__m256d otherwise, __m256d ifSet, __m256d mask) {
  return _mm256_or_pd(_mm256_and_pd(mask, ifSet), _mm256_andnot_pd(mask, otherwise));
}

// Blocks 0 .. 4·k - 1 of the `n` at `blocks` timed four at a time (the
// last one's exit at `lastExitSqr` when it is block n - 1), added one by
// one to `seconds` in their order; the blocks timed. Each lane is the very
// sequence of operations of the two-lane loop, without contraction into
// fused multiply-adds, so the sum keeps every bit; both ends of a block
// always take the same quotients, and a lane picks its shape afterwards.
//
// `Forward`: first carry each block's entry on from the one before as
// close() does (speeding up from what came before), a group ahead of the
// timing, so that chain of dependent sums runs beside the quotients
// instead of in a pass of its own; block n is there, and its entry,
// carried on too, is the last exit.
template <bool Forward>
__attribute__((target("avx"))) size_t timeFourAtATime(double* blocks, size_t n, double lastExitSqr, double& seconds) {
  if (n < 4) return 0;
  const __m256d zero = _mm256_setzero_pd(), half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2),
                slack = _mm256_set1_pd(1 + 1e-9);
  // The exit speed of the block before each group, in its last lane.
  __m256d before = _mm256_set1_pd(std::sqrt(blocks[kMaxEntrySqr]));
  double sum = seconds, carried = blocks[kMaxEntrySqr];
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    double* b = blocks + i * kBlockDoubles;
    // Four blocks' first four fields, one field to a register.
    const __m256d r0 = _mm256_loadu_pd(b), r1 = _mm256_loadu_pd(b + kBlockDoubles),
                  r2 = _mm256_loadu_pd(b + 2 * kBlockDoubles), r3 = _mm256_loadu_pd(b + 3 * kBlockDoubles);
    const __m256d lo01 = _mm256_unpacklo_pd(r0, r1), hi01 = _mm256_unpackhi_pd(r0, r1);
    const __m256d lo23 = _mm256_unpacklo_pd(r2, r3), hi23 = _mm256_unpackhi_pd(r2, r3);
    const __m256d d = _mm256_permute2f128_pd(lo01, lo23, 0x20), vn = _mm256_permute2f128_pd(lo01, lo23, 0x31);
    const __m256d nominalSqr = _mm256_permute2f128_pd(hi01, hi23, 0x20), a = _mm256_permute2f128_pd(hi01, hi23, 0x31);
    static_assert(kNominalSqr == 1 && kNominal == 2 && kAcceleration == 3 && kReach == kMaxEntrySqr + 1);
    __m256d v0Sqr, v1Sqr, reach;
    if constexpr (Forward) {
      // The entries just carried on stay in registers: read back from
      // where they were stored, in wider words, they would stall.
      double* entry = b + kMaxEntrySqr;
      const double r[4] = {entry[kReach - kMaxEntrySqr], entry[kBlockDoubles + kReach - kMaxEntrySqr],
                           entry[2 * kBlockDoubles + kReach - kMaxEntrySqr],
                           entry[3 * kBlockDoubles + kReach - kMaxEntrySqr]};
      double e[5] = {carried};
      for (size_t j = 0; j < 4; ++j) {
        double& next = entry[(j + 1) * kBlockDoubles];
        next = e[j + 1] = std::min(next, e[j] + r[j]);
      }
      carried = e[4];
      v0Sqr = _mm256_setr_pd(e[0], e[1], e[2], e[3]);
      v1Sqr = _mm256_setr_pd(e[1], e[2], e[3], e[4]);
      reach = _mm256_setr_pd(r[0], r[1], r[2], r[3]);
    } else {
      // The last two fields.
      const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b + kMaxEntrySqr)),
                                               _mm_loadu_pd(b + 2 * kBlockDoubles + kMaxEntrySqr), 1);
      const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b + kBlockDoubles + kMaxEntrySqr)),
                                               _mm_loadu_pd(b + 3 * kBlockDoubles + kMaxEntrySqr), 1);
      v0Sqr = _mm256_unpacklo_pd(e02, e13);
      reach = _mm256_unpackhi_pd(e02, e13);
      // Each block's exit is the next one's entry: the entries moved down
      // a lane, the group after's first entry in the last.
      const double after = i + 4 < n ? b[4 * kBlockDoubles + kMaxEntrySqr] : lastExitSqr;
      v1Sqr = _mm256_shuffle_pd(v0Sqr, _mm256_permute2f128_pd(v0Sqr, _mm256_set1_pd(after), 0x21), 0x5);
    }
    const __m256d exitRoots = _mm256_sqrt_pd(v1Sqr);
    const __m256d entryRoots = _mm256_shuffle_pd(_mm256_permute2f128_pd(before, exitRoots, 0x21), exitRoots, 0x5);
    before = exitRoots;
    // At rest or at its own nominal speed, a block's end takes the speed
    // the two-lane loop gives it.
    const __m256d v0 = select(_mm256_andnot_pd(_mm256_cmp_pd(v0Sqr, zero, _CMP_EQ_OQ), entryRoots), vn,
                              _mm256_cmp_pd(v0Sqr, nominalSqr, _CMP_EQ_OQ));
    const __m256d v1 = select(_mm256_andnot_pd(_mm256_cmp_pd(v1Sqr, zero, _CMP_EQ_OQ), exitRoots), vn,
                              _mm256_cmp_pd(v1Sqr, nominalSqr, _CMP_EQ_OQ));
    const __m256d toCruise = _mm256_sub_pd(nominalSqr, v0Sqr), fromCruise = _mm256_sub_pd(nominalSqr, v1Sqr);
    const __m256d triangle = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(toCruise, zero, _CMP_GE_OQ), _mm256_cmp_pd(fromCruise, zero, _CMP_GE_OQ)),
        _mm256_cmp_pd(_mm256_add_pd(toCruise, fromCruise), _mm256_mul_pd(reach, slack), _CMP_GT_OQ));
    // The peak's square, the largest of three taken as std::max takes it
    // (the first of equals; what is not a number loses to what was first).
    __m256d peakSqr = _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(reach, v0Sqr), v1Sqr), half);
    peakSqr = _mm256_max_pd(v0Sqr, peakSqr);
    peakSqr = _mm256_max_pd(v1Sqr, peakSqr);
    const __m256d peak = _mm256_sqrt_pd(peakSqr);
    __m256d term = _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(peak, v0), a), _mm256_div_pd(_mm256_sub_pd(peak, v1), a));
    if (_mm256_movemask_pd(triangle) != 0xF) {
      // Some block may cruise: its trapezoid where it fits.
      const __m256d twoA = _mm256_mul_pd(two, a);
      const __m256d accelDist = _mm256_div_pd(toCruise, twoA), decelDist = _mm256_div_pd(fromCruise, twoA);
      const __m256d fits =
          _mm256_andnot_pd(triangle, _mm256_cmp_pd(_mm256_add_pd(accelDist, decelDist), d, _CMP_LE_OQ));
      if (_mm256_movemask_pd(fits) != 0) {
        const __m256d ramps =
            _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(vn, v0), a), _mm256_div_pd(_mm256_sub_pd(vn, v1), a));
        const __m256d cruise = _mm256_div_pd(_mm256_sub_pd(_mm256_sub_pd(d, accelDist), decelDist), vn);
        term = select(term, _mm256_add_pd(ramps, cruise), fits);
      }
    }
    alignas(32) double terms[4];
    _mm256_store_pd(terms, term);
    sum += terms[0];
    sum += terms[1];
    sum += terms[2];
    sum += terms[3];
  }
  seconds = sum;
  return i;
}
#endif

}  // namespace

bool timeInFourLanes(bool wanted) {
  fourLanes().store(wanted && canRunFourLanes(), std::memory_order_relaxed);
  return fourLanes().load(std::memory_order_relaxed);
}

// Blocks from..to - 1, each timed from its entry speed² to the next one's
// (`lastExitSqr` for the last): a trapezoid, or a triangle if too short to
// reach its nominal speed.
void MotionPlanner::time(size_t from, size_t to, double lastExitSqr) {
#if defined(ORVA_FOUR_LANES)
  if (fourLanes().load(std::memory_order_relaxed) && to - from >= 4) {
    static_assert(sizeof(Block) == kBlockDoubles * sizeof(double) && offsetof(Block, length) == kLength &&
                  offsetof(Block, maxEntrySqr) == kMaxEntrySqr * sizeof(double) &&
                  offsetof(Block, reach) == kReach * sizeof(double));
    from += timeFourAtATime<false>(&at(from).length, to - from, lastExitSqr, seconds_);
  }
#endif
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
  timeClosed();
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
  size_t from = first_;
#if defined(ORVA_FOUR_LANES)
  if (fourLanes().load(std::memory_order_relaxed) && c - from >= kTimedTogether) {
    // Enough to time at once: the carry runs beside the timing, after the
    // blocks closed before.
    timeClosed();
    timed_ = from += timeFourAtATime<true>(&at(from).length, c - from, 0, seconds_);
  }
#endif
  double entrySqr = at(from).maxEntrySqr;
  for (size_t i = from; i < c; ++i) {
    Block& after = at(i + 1);
    after.maxEntrySqr = std::min(after.maxEntrySqr, entrySqr + at(i).reach);
    entrySqr = after.maxEntrySqr;
  }
  first_ = c;
  if (first_ - timed_ >= kTimedTogether) timeClosed();
}

double MotionPlanner::finish() {
  timeClosed();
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
  timed_ = first_ = count_;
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
