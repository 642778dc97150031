// The planner is tuned for speed, but the estimate the user sees must not
// move by a single bit: this is the planner as it was before that work,
// kept as it was, and the planner in use must give exactly its sums on move
// lists of every shape a burn or a hostile design can give it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "gcode/estimate.h"
#include "gcode/planner_thread.h"

namespace estimate_reference {

using orva::MachineLimits;
using orva::MotionMove;

constexpr double kMinimumFeed = 1.0;

double alongAxes(double limit, double ux, double uy) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  return m > 0 ? limit / m : limit;
}

double alongAxes(double limitXY, double limitZ, double ux, double uy, double uz) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  double v = m > 0 ? limitXY / m : std::numeric_limits<double>::infinity();
  if (uz != 0) v = std::min(v, limitZ / std::fabs(uz));
  return std::isfinite(v) ? v : limitXY;
}

double speedOf(double vSqr, double nominalSqr, double nominal) {
  if (vSqr == nominalSqr) return nominal;
  if (vSqr == 0) return 0;
  return std::sqrt(vSqr);
}

double blockSeconds(double d, double nominalSqr, double vn, double a, double v0Sqr, double v1Sqr) {
  const double v0 = speedOf(v0Sqr, nominalSqr, vn), v1 = speedOf(v1Sqr, nominalSqr, vn);
  const double toCruise = nominalSqr - v0Sqr, fromCruise = nominalSqr - v1Sqr;
  if (toCruise >= 0 && fromCruise >= 0 && toCruise + fromCruise > 2 * a * d * (1 + 1e-9)) {
    const double peak = std::sqrt(std::max({(2 * a * d + v0Sqr + v1Sqr) / 2, v0Sqr, v1Sqr}));
    return (peak - v0) / a + (peak - v1) / a;
  }
  const double accelDist = (nominalSqr - v0Sqr) / (2 * a);
  const double decelDist = (nominalSqr - v1Sqr) / (2 * a);
  if (accelDist + decelDist <= d) return (vn - v0) / a + (vn - v1) / a + (d - accelDist - decelDist) / vn;
  const double peak = std::sqrt(std::max({(2 * a * d + v0Sqr + v1Sqr) / 2, v0Sqr, v1Sqr}));
  return (peak - v0) / a + (peak - v1) / a;
}

class Planner {
 public:
  Planner(const MachineLimits& limits, double seconds)
      : accel_(limits.acceleration > 0 ? limits.acceleration : 1000),
        rapid_((limits.rapidRate > 0 ? limits.rapidRate : 6000) / 60),
        zAccel_(limits.zAcceleration > 0 ? limits.zAcceleration : 10),
        zRapid_((limits.zRapidRate > 0 ? limits.zRapidRate : 500) / 60),
        deviation_(std::max(0.0, limits.junctionDeviation)),
        window_(limits.plannerBlocks > 0 ? size_t(limits.plannerBlocks) : 0),
        seconds_(seconds) {}

  void add(const MotionMove& m) {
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
      length = std::fabs(dx + dy);
      if (length < 1e-9) return;
      ux = dy == 0 ? (dx > 0 ? 1.0 : -1.0) : 0.0;
      uy = dy == 0 ? 0.0 : (dy > 0 ? 1.0 : -1.0);
      maxRate = rapid_;
      acceleration = accel_;
    } else {
      length = std::sqrt(dx * dx + dy * dy);
      if (length < 1e-9) return;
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
      double junctionSqr;
      const bool flat = uz == 0 && prevUz_ == 0;
      const double cosTheta = flat ? -(prevUx_ * ux + prevUy_ * uy) : -(prevUx_ * ux + prevUy_ * uy + prevUz_ * uz);
      if (cosTheta > 0.999999) {
        junctionSqr = 0;
      } else if (cosTheta < -0.999999) {
        junctionSqr = std::numeric_limits<double>::infinity();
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

  double finish() {
    if (count_ == first_) return seconds_;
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
    return seconds_;
  }

 private:
  struct Block {
    double length, nominalSqr, nominal, acceleration, maxEntrySqr;
    double reach() const { return 2 * acceleration * length; }
  };
  Block& at(size_t index) { return blocks_[index - base_]; }

  void bound(size_t i) {
    Block& next = at(i + 1);
    next.maxEntrySqr = std::min(next.maxEntrySqr, windowSum_);
    if ((i & 1023) == 1023) {
      windowSum_ = 0;
      for (size_t j = i + 2; j <= i + window_; ++j) windowSum_ += at(j).reach();
    } else {
      windowSum_ += at(i + window_).reach() - at(i + 1).reach();
    }
    if (next.maxEntrySqr <= next.reach()) close(i + 1);
  }

  void close(size_t c) {
    double next = at(c).maxEntrySqr;
    for (size_t i = c; i-- > first_;) {
      Block& b = at(i);
      b.maxEntrySqr = std::min(b.maxEntrySqr, next + b.reach());
      next = b.maxEntrySqr;
    }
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

  double accel_, rapid_, zAccel_, zRapid_, deviation_;
  size_t window_;
  double seconds_;
  double x_ = 0, y_ = 0, z_ = 0;
  double prevUx_ = 0, prevUy_ = 0, prevUz_ = 0, prevNominalSqr_ = 0;
  bool stop_ = true;
  std::vector<Block> blocks_;
  size_t base_ = 0, first_ = 0, count_ = 0;
  double windowSum_ = 0;
};

// The moves fed one at a time, their dwells left to the caller.
double planned(const std::vector<MotionMove>& moves, const MachineLimits& limits, double seconds = 0) {
  Planner planner(limits, seconds);
  for (const MotionMove& m : moves) planner.add(m);
  return planner.finish();
}

double seconds(const std::vector<MotionMove>& moves, const MachineLimits& limits) {
  double dwell = 0;
  for (const MotionMove& m : moves)
    if (m.dwellSeconds > 0) dwell += m.dwellSeconds;
  return planned(moves, limits, dwell);
}

}  // namespace estimate_reference

namespace {

using orva::MachineLimits;
using orva::MotionMove;
using orva::timeInFourLanes;

MotionMove go(double x, double y, double feed, bool rapid = false, double z = 0) {
  MotionMove m;
  m.x = x;
  m.y = y;
  m.feed = feed;
  m.rapid = rapid;
  m.z = z;
  return m;
}

// Where the G-code writer puts the head: on the thousandths of its words.
double word(double mm) { return double(std::llround(mm * 1000)) / 1000.0; }

struct MoveList {
  const char* name;
  std::vector<MotionMove> moves;
};

// A dithered photo's rows both ways: runs of a few pixels at one feed,
// white gaps crossed at the rapid rate, overscan, and a step to each next
// row; long enough to cross the window's refresh and the planner's room.
std::vector<MotionMove> photoRows(std::mt19937& rng, double feed, int rows, double pixel) {
  std::vector<MotionMove> moves;
  std::geometric_distribution<int> run(0.55);
  std::uniform_real_distribution<double> u(0, 1);
  for (int r = 0; r < rows; ++r) {
    const bool forward = r % 2 == 0;
    const double y = word(50 - r * pixel), from = forward ? 10 : 60, to = forward ? 60 : 10, dir = forward ? 1 : -1;
    moves.push_back(go(word(from - dir * 2.5), y, 0, true));
    moves.push_back(go(from, y, feed));
    double x = from;
    while ((to - x) * dir > 1e-9) {
      const int pixels = 1 + run(rng);
      x = dir > 0 ? std::min(to, x + pixels * pixel) : std::max(to, x - pixels * pixel);
      moves.push_back(go(word(x), y, feed, u(rng) < 0.02));
    }
    moves.push_back(go(word(to + dir * 2.5), y, feed));
  }
  return moves;
}

// Passes stepped down in Z, moves along Z alone and through all three axes.
std::vector<MotionMove> zPasses(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<MotionMove> moves;
  double z = 0;
  for (int pass = 0; pass < 30; ++pass) {
    for (int k = 0; k < 40; ++k) moves.push_back(go(u(rng) * 20, u(rng) * 20, 1200, false, z));
    if (pass % 3 == 0) moves.push_back(go(moves.back().x, moves.back().y, 0, true, z -= 0.5));
    if (pass % 3 == 1) moves.push_back(go(u(rng) * 20, u(rng) * 20, 600, false, z -= 0.25));
    if (pass % 3 == 2) moves.push_back(go(u(rng) * 20, moves.back().y, 0, true, z += 0.1));
  }
  return moves;
}

std::vector<MoveList> moveLists() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<MoveList> all;
  all.push_back({"photo rows", photoRows(rng, 6000, 40, 0.1)});
  all.push_back({"slow fine photo rows", photoRows(rng, 900, 12, 0.05)});
  all.push_back({"photo rows faster than the rapid rate", photoRows(rng, 20000, 8, 0.1)});
  {
    // Raster along Y, as a rotated or rotary burn runs.
    std::vector<MotionMove> moves;
    for (const MotionMove& m : photoRows(rng, 3000, 10, 0.1)) moves.push_back(go(m.y, m.x, m.feed, m.rapid));
    all.push_back({"columns", std::move(moves)});
  }
  {
    // Outlines: circles and polygons whose gentle and sharp corners, feeds
    // and rapids between them all meet the junction rule.
    std::vector<MotionMove> moves;
    for (int c = 0; c < 60; ++c) {
      const double cx = (c % 8) * 12, cy = (c / 8) * 12, r = 0.5 + c % 5, sides = 3 + c % 97;
      moves.push_back(go(cx + r, cy, 0, true));
      for (int k = 1; k <= sides; ++k) {
        const double a = 2 * M_PI * k / sides;
        moves.push_back(go(cx + r * std::cos(a), cy + r * std::sin(a), 300 + 100 * (c % 40)));
      }
    }
    all.push_back({"outlines", std::move(moves)});
  }
  all.push_back({"z passes", zPasses(rng)});
  {
    // Random jumps with planner stops, dwells, repeats that go nowhere.
    std::vector<MotionMove> moves;
    for (int i = 0; i < 6000; ++i) {
      MotionMove m = u(rng) < 0.05 && !moves.empty()
                         ? moves.back()
                         : go(u(rng) * 100, u(rng) * 100, 100 + u(rng) * 20000, u(rng) < 0.2);
      m.stopBefore = u(rng) < 0.02;
      m.dwellSeconds = u(rng) < 0.01 ? u(rng) : 0;
      moves.push_back(m);
    }
    all.push_back({"jumps, stops and dwells", std::move(moves)});
  }
  {
    // The edges: moves at and around the length GRBL drops, huge moves,
    // feeds of nothing, below nothing and beyond reach, coordinates that
    // are not numbers (skipped), each among ordinary raster moves.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<MotionMove> moves;
    double x = 0;
    for (int i = 0; i < 3000; ++i) {
      const int kind = int(u(rng) * 14);
      const double step = 0.1 + 0.2 * u(rng);
      switch (kind) {
        case 0:
          moves.push_back(go(x += 0.5e-9, 0, 6000));
          break;
        case 1:
          moves.push_back(go(x += 1e-9, 0, 6000));
          break;
        case 2:
          moves.push_back(go(x, 2e-9 * (i % 3), 6000));
          break;
        case 3:
          moves.push_back(go(x += 1e6, 0, 6000));
          break;
        case 4:
          moves.push_back(go(x -= 1e6, 1e-3, 0, true));
          break;
        case 5:
          moves.push_back(go(x += step, 0, 0));
          break;
        case 6:
          moves.push_back(go(x += step, 0, -50));
          break;
        case 7:
          moves.push_back(go(x += step, 0, 1e12));
          break;
        case 8:
          moves.push_back(go(nan, 0, 6000));
          break;
        case 9:
          moves.push_back(go(x, inf, 6000));
          break;
        case 10:
          moves.push_back(go(x + 1, 0, 6000, false, -inf));
          break;
        case 11:
          moves.push_back(go(x += step, 0, 6000, false, 1e-12 * (i % 2)));
          break;
        default:
          moves.push_back(go(x += (i / 40 % 2 ? -step : step), 0, 6000));
          break;
      }
    }
    all.push_back({"edges", std::move(moves)});
  }
  return all;
}

std::vector<MachineLimits> limitSets() {
  std::vector<MachineLimits> sets;
  for (int window : {15, 0, 1, 2, 3, 16, -4}) {
    MachineLimits l;
    l.plannerBlocks = window;
    sets.push_back(l);
  }
  MachineLimits slow;
  slow.acceleration = 200;
  slow.rapidRate = 3000;
  sets.push_back(slow);
  MachineLimits fast;
  fast.acceleration = 5000;
  fast.rapidRate = 24000;
  fast.zAcceleration = 0.5;
  sets.push_back(fast);
  MachineLimits sharp;
  sharp.junctionDeviation = 0;
  sets.push_back(sharp);
  MachineLimits unset;
  unset.acceleration = 0;
  unset.rapidRate = -1;
  unset.zRapidRate = 0;
  unset.zAcceleration = -3;
  unset.junctionDeviation = -1;
  sets.push_back(unset);
  return sets;
}

// Equal to the last bit; a sum that is not a number (a feed that is not
// one) must be one on both sides.
void expectSameBits(double got, double want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << got << " against " << want;
  }
}

// The planner's two ways of timing its blocks, each held to the reference:
// four at a time where the processor has the lanes, and two at a time as
// on any x86-64.
class EstimateExact : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (timeInFourLanes(GetParam()) != GetParam()) GTEST_SKIP() << "this processor has no four lanes of doubles";
  }
  void TearDown() override { timeInFourLanes(true); }
};

INSTANTIATE_TEST_SUITE_P(Lanes, EstimateExact, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Four" : "Two"; });

TEST_P(EstimateExact, EveryMoveListSumsToTheBitAsBefore) {
  const auto lists = moveLists();
  const auto limits = limitSets();
  for (const MoveList& list : lists) {
    for (size_t l = 0; l < limits.size(); ++l) {
      SCOPED_TRACE(testing::Message() << list.name << ", limits " << l);
      const double want = estimate_reference::seconds(list.moves, limits[l]);
      expectSameBits(orva::estimateSeconds(list.moves, limits[l]), want);
    }
  }
}

TEST_P(EstimateExact, AFeedThatIsNotANumberStaysOne) {
  std::vector<MotionMove> moves{go(1, 0, 6000), go(2, 0, std::numeric_limits<double>::quiet_NaN()), go(3, 0, 6000)};
  expectSameBits(orva::estimateSeconds(moves, MachineLimits{}), estimate_reference::seconds(moves, MachineLimits{}));
}

// Moves that neither stop nor dwell, added a chunk at a time as the
// planner's thread adds them, under every set of limits: chunks of one
// move, of a few, and longer than a row.
TEST_P(EstimateExact, MovesAddedInChunksSumToTheBitAsBefore) {
  const auto limits = limitSets();
  for (const MoveList& list : moveLists()) {
    std::vector<MotionMove> bare;
    for (const MotionMove& m : list.moves) bare.push_back(go(m.x, m.y, m.feed, m.rapid, m.z));
    for (size_t l = 0; l < limits.size(); ++l) {
      for (size_t chunk : {size_t(1), size_t(7), size_t(5000)}) {
        SCOPED_TRACE(testing::Message() << list.name << ", limits " << l << ", chunks of " << chunk);
        orva::MotionPlanner planner(limits[l]);
        for (size_t from = 0; from < bare.size(); from += chunk)
          planner.addEach(std::min(chunk, bare.size() - from), [&](size_t j) {
            const MotionMove& m = bare[from + j];
            return std::tuple{m.x, m.y, m.z, m.feed, m.rapid};
          });
        expectSameBits(planner.finish(), estimate_reference::planned(bare, limits[l]));
      }
    }
  }
}

// `moves` as a photo's parts hand them over: runs at one height cut into
// chunks of any size, some with none, the chunk's first steps left
// unplanned and the moves just before its own added one by one (fewer or
// more of them than the steps left), the chunk handed back reused.
double handedInParts(const std::vector<MotionMove>& moves, const MachineLimits& limits, std::mt19937& rng) {
  orva::PlannerThread planner(limits);
  orva::PlannerThread::Chunk chunk;
  std::uniform_int_distribution<size_t> length(0, 9000), few(0, 3);
  for (size_t i = 0; i < moves.size();) {
    const double z = moves[i].z;
    size_t end = std::min(moves.size(), i + length(rng));
    for (size_t j = i; j < end; ++j)
      if (std::bit_cast<uint64_t>(moves[j].z) != std::bit_cast<uint64_t>(z)) end = j;
    for (size_t lead = std::min(few(rng), end - i); lead > 0; --lead, ++i)
      planner.add(moves[i].x, moves[i].y, z, moves[i].feed, moves[i].rapid);
    const size_t unplanned = few(rng);
    for (size_t k = 0; k < unplanned; ++k) chunk.add(1e6, -1e6, 1, k % 2 == 0);
    for (; i < end; ++i) chunk.add(moves[i].x, moves[i].y, moves[i].feed, moves[i].rapid);
    planner.add(chunk, unplanned, z);
    EXPECT_TRUE(chunk.steps.empty());
  }
  return planner.finish();
}

// On its own thread the planner is handed whole moves and bare ones in
// chunks: many chunks, a part-filled last one, both ways of adding, and
// heights, stops and dwells among them (whose time the G-code writer adds).
TEST_P(EstimateExact, ThePlannerThreadSumsToTheBitAsBefore) {
  std::mt19937 rng(8);
  std::vector<MotionMove> moves = photoRows(rng, 6000, 300, 0.1);
  for (const MoveList& list : moveLists()) moves.insert(moves.end(), list.moves.begin(), list.moves.end());
  std::vector<MotionMove> bareMoves;
  for (const MotionMove& m : moves) bareMoves.push_back(go(m.x, m.y, m.feed, m.rapid, m.z));
  for (const MachineLimits& limits : {MachineLimits{}, limitSets()[1]}) {
    orva::PlannerThread whole(limits);
    for (const MotionMove& m : moves) whole.add(m);
    expectSameBits(whole.finish(), estimate_reference::planned(moves, limits));
    orva::PlannerThread bare(limits);
    for (const MotionMove& m : moves) bare.add(m.x, m.y, m.z, m.feed, m.rapid);
    expectSameBits(bare.finish(), estimate_reference::planned(bareMoves, limits));
    expectSameBits(handedInParts(bareMoves, limits, rng), estimate_reference::planned(bareMoves, limits));
  }
}

}  // namespace
