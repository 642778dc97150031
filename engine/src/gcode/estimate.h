#pragma once
// How long GRBL really takes for a sequence of moves: its own planner
// (per-axis acceleration, junction deviation, trapezoid per block), so the
// burn preview's estimate matches the controller.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace orva {

struct MotionMove {
  double x = 0, y = 0;  // end point, mm (absolute)
  double feed = 0;      // mm/min; ignored for rapids
  bool rapid = false;   // G0: at the machine's rapid rate
  // The controller empties its planner before this move (M3/M4/M5 switched,
  // S changed on a line without motion, a dwell): the head comes to rest.
  bool stopBefore = false;
  double dwellSeconds = 0;  // G4 before this move (implies stopBefore)
  double z = 0;             // end height, mm (absolute); a pass's step down moves only it
};

struct MachineLimits {
  double rapidRate = 6000;          // mm/min (GRBL $110/$111)
  double acceleration = 1000;       // mm/s² (GRBL $120/$121)
  double zRapidRate = 500;          // mm/min (GRBL $112)
  double zAcceleration = 10;        // mm/s² (GRBL $122)
  double junctionDeviation = 0.01;  // mm (GRBL $11)
  // Moves the planner holds at once, the running one included (GRBL 1.1 on
  // an ATmega328p: 15). The head must always be able to stop within them,
  // which is what slows short raster moves. 0: no limit.
  int plannerBlocks = 15;
};

// GRBL's planner fed one move at a time. It holds only the moves whose
// speeds are still open: a move whose entry speed is already the lowest its
// own corner allows (a reversal, a stop, a sharp corner) closes everything
// before it, which is then timed and let go. Millions of raster moves thus
// take a few kilobytes, and the result is the very same sum as planning the
// whole list at once.
class MotionPlanner {
 public:
  explicit MotionPlanner(const MachineLimits& limits, double startX = 0, double startY = 0, double seconds = 0);
  // `dwellSeconds` of the move only stops the head here; add its time with dwell().
  void add(const MotionMove& move) {
    if (move.stopBefore || move.dwellSeconds > 0) stop_ = true;
    add(move.x, move.y, move.z, move.feed, move.rapid);
  }
  // The same for a move that neither stops nor dwells.
  void add(double x, double y, double z, double feed, bool rapid) {
    windowSum_ = add(windowSum_, x, y, z, feed, rapid);
  }
  // `n` moves that neither stop nor dwell, move(i) giving each as
  // {x, y, z, feed, rapid}: the window's sum is carried in a register
  // instead of through memory from one move to the next.
  template <class Move>
  void addEach(size_t n, Move&& move) {
    double sum = windowSum_;
    for (size_t i = alongRow(0, n, move, sum); i < n; i = alongRow(i + 1, n, move, sum)) {
      const auto [x, y, z, feed, rapid] = move(i);
      sum = add(sum, x, y, z, feed, rapid);
    }
    windowSum_ = sum;
  }
  void dwell(double seconds) {
    timeClosed();
    seconds_ += seconds;
  }
  // Ends at rest; the total seconds. Call once.
  double finish();

 private:
  struct Block {
    double length;        // mm
    double nominalSqr;    // (mm/s)²
    double nominal;       // mm/s
    double acceleration;  // mm/s²
    double maxEntrySqr;   // (mm/s)², the junction limit before this block
    double reach;         // (mm/s)², 2·a·d: what the block can add to or take from v²
  };
  // One move that neither stops nor dwells, with the window's sum as it
  // stands; the sum after it.
  double add(double sum, double x, double y, double z, double feed, bool rapid) {
    const double dx = x - x_;
    if (y == y_ && z == z_ && (dx > 0 ? 1 : -1) == rowDirection_ && !stop_ && feed == lastFeed_ &&
        rapid == lastRapid_ && std::isfinite(x) && std::fabs(dx) >= 1e-9) {
      // On along the row at the same rate, as nearly every raster move
      // goes: the same direction, rate and junction as the block before
      // (which ran along X, so its y and z are numbers). Straight on, the
      // corner limits nothing, and the rate on both sides is this one (a
      // number: a feed that is not one never compares equal to the last).
      const double length = std::fabs(dx);
      x_ = x;
      return push(sum, length, lastNominalSqr_, lastNominal_, accel_, lastNominalSqr_);
    }
    windowSum_ = sum;
    turn(x, y, z, feed, rapid);
    return windowSum_;
  }
  void turn(double x, double y, double z, double feed, bool rapid);
  // Whether the blocks timed already are enough to be let go of.
  bool letGoDue() const { return first_ - base_ > 4096 && 2 * (first_ - base_) > blocks_.size(); }
  // Moves i, i + 1, ... of addEach() for as long as each goes on along the
  // row and its block needs nothing but the window's bound and perhaps a
  // close: no room to make, no refresh of the sum (both known before the
  // move changes a thing). The state they touch is kept in registers meanwhile,
  // which the compiler cannot do in a loop that may call out, and the
  // blocks are the very ones add() would push. The first move not taken.
  template <class Move>
  size_t alongRow(size_t i, size_t n, Move& move, double& sumOut) {
    if (i >= n || stop_ || window_ <= 1 || count_ <= window_ || rowDirection_ == 0 || letGoDue()) return i;
    // As far as the room the blocks have, and short of the next refresh of
    // the sum (the block bounded then is count - window).
    const size_t refresh = (1023 - ((count_ - window_) & 1023)) & 1023;
    const size_t room = std::min({n - i, blocks_.capacity() - blocks_.size(), refresh});
    const double y0 = y_, z0 = z_, feed0 = lastFeed_, nominalSqr = lastNominalSqr_, nominal = lastNominal_,
                 acceleration = accel_, twoA = 2 * acceleration;
    const bool rapid0 = lastRapid_;
    // The way the row runs, as a factor: dx along it is dx · way, which is
    // |dx| exactly when dx runs that way, and the test of its length then
    // also tells its direction (a NaN fails it).
    const double way = rowDirection_;
    double x0 = x_, sum = sumOut;
    // The new blocks are written in place through a pointer; the one the
    // window bounds is window - 1 blocks before the new one.
    const size_t had = blocks_.size();
    blocks_.resize(had + room);
    Block* const first = blocks_.data() + had;
    Block* out = first;
    Block* next = out - (window_ - 1);
    // A bounded block that can stop within itself leaves the inner loop to
    // close the plan before it, as bound() would, and the row goes on (a
    // slow raster does so every few blocks). close() neither moves the
    // blocks nor changes what the row goes on with; called from the outer
    // loop only, it leaves the inner one's numbers in registers.
    bool onAlong = true;
    for (const size_t end = i + room; onAlong && i < end;) {
      Block* closing = nullptr;
      for (; i < end; ++i) {
        const auto [x, y, z, feed, rapid] = move(i);
        const double ahead = (x - x0) * way;
        // A finite length means x is a number too (x0 is one); the rare one
        // that overflows goes through add(), which takes it the same way.
        if (!(y == y0 && z == z0 && feed == feed0 && rapid == rapid0 && ahead >= 1e-9 &&
              ahead <= std::numeric_limits<double>::max())) {
          onAlong = false;
          break;
        }
        const double entrySqr = std::min(next->maxEntrySqr, sum);
        const double length = ahead, reach = twoA * length;
        x0 = x;
        *out++ = Block{length, nominalSqr, nominal, acceleration, nominalSqr, reach};
        next->maxEntrySqr = entrySqr;
        sum = sum + (reach - next->reach);
        if (entrySqr <= next->reach) [[unlikely]] {
          closing = next++;
          ++i;
          break;
        }
        ++next;
      }
      if (!closing) break;
      close(base_ + size_t(closing - blocks_.data()));
    }
    blocks_.resize(had + size_t(out - first));
    x_ = x0;
    count_ += size_t(out - first);
    sumOut = sum;
    return i;
  }
  double push(double sum, double length, double nominalSqr, double nominal, double acceleration, double maxEntrySqr) {
    if (letGoDue()) letGo();
    // Built where it goes: a copy of one built beside would be read back
    // in wider words than it was written in, which stalls the store.
    blocks_.emplace_back(length, nominalSqr, nominal, acceleration, maxEntrySqr, 2 * acceleration * length);
    const size_t k = count_++;
    if (window_ > 1 && k > window_) return bound(k - window_, sum);
    windowSum_ = sum;
    start(k);
    return windowSum_;
  }
  void letGo();
  // The blocks closed and not yet timed, timed: a photo burnt slowly (the
  // layers' default speed) closes a block or two at a time, for a block of
  // a few cells can shed that speed within itself, and each is timed among
  // hundreds instead of alone. The sum takes the blocks in the same order,
  // so it keeps every bit.
  void timeClosed() {
    if (timed_ < first_) time(timed_, first_, at(first_).maxEntrySqr);
    timed_ = first_;
  }
  static constexpr size_t kTimedTogether = 512;
  void start(size_t k);
  // The planner sees only its own blocks: when block i runs, the head must
  // be able to stop by the end of block i + window - 1. With the plan's own
  // limits this adds one bound: the speed² at the end of block i is at most
  // 2·a·d summed over the blocks after it that the planner holds (`sum`, a
  // sliding sum, refreshed now and then so rounding never piles up; the
  // sum for the next block is returned). Block i + 1 has its final limit
  // from then on.
  double bound(size_t i, double sum) {
    Block& next = at(i + 1);
    next.maxEntrySqr = std::min(next.maxEntrySqr, sum);
    sum = (i & 1023) == 1023 ? refreshed(i) : sum + (at(i + window_).reach - next.reach);
    // A block that can shed its whole entry speed within itself enters at
    // that limit whatever follows (every later speed is at least zero).
    if (next.maxEntrySqr <= next.reach) close(i + 1);
    return sum;
  }
  double refreshed(size_t i);
  void time(size_t from, size_t to, double lastExitSqr);
  void close(size_t index);
  Block& at(size_t index) { return blocks_[index - base_]; }

  double accel_, rapid_, zAccel_, zRapid_, deviation_;
  size_t window_;
  double seconds_;
  double x_, y_, z_ = 0;
  double prevUx_ = 0, prevUy_ = 0, prevUz_ = 0, prevNominalSqr_ = 0;
  bool stop_ = true;
  // Made without being filled, so that alongRow() can make room for the
  // blocks it writes at once.
  template <class T>
  struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Unfilled<U>;
    };
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
      else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<Block, Unfilled<Block>> blocks_;  // blocks base_ .. count_ - 1
  size_t base_ = 0;                             // index of blocks_[0]
  size_t timed_ = 0;                            // the oldest block not yet timed
  size_t first_ = 0;                            // the oldest block whose entry is still open
  size_t count_ = 0;                            // blocks so far
  double windowSum_ = 0;                        // reach of the blocks the window bound of the next one covers
  // The rate of the last move, which the next most often keeps.
  double lastFeed_ = std::numeric_limits<double>::quiet_NaN(), lastMaxRate_ = 0;
  bool lastRapid_ = false;
  double lastNominal_ = 0, lastNominalSqr_ = 0;
  int rowDirection_ = 0;                         // ±1: the last block ran flat along X, that way
  std::vector<double> speedSqr_, speed_, peak_;  // room for time(): each end's v² and v, each peak
};

// Whether planners time their blocks four at a time, as they do where the
// processor has the lanes for it, or two at a time as on any x86-64: the
// same bits either way. Whether four lanes are in use after the call.
bool timeInFourLanes(bool wanted);

// Seconds for the moves, starting at rest at `startX, startY`, ending at rest.
double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits, double startX = 0,
                       double startY = 0);

}  // namespace orva
