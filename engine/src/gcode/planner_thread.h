#pragma once
// The time estimate's planner on a core of its own: moves are handed over
// in chunks, in order, through a short queue, so the G-code is written while
// the moves before are planned. The sum is the one MotionPlanner gives fed
// one move at a time on the calling thread: it sees the very same moves in
// the very same order. A short job never starts the thread.

#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "gcode/estimate.h"

namespace orva {

class PlannerThread {
 public:
  explicit PlannerThread(const MachineLimits& limits);
  ~PlannerThread();
  PlannerThread(const PlannerThread&) = delete;
  PlannerThread& operator=(const PlannerThread&) = delete;

  void add(const MotionMove& m) {
    if (!m.stopBefore && !(m.dwellSeconds > 0) && sameZ(m.z)) return add(m.x, m.y, m.feed, m.rapid);
    filling_.whole.push_back(m);
    filling_.steps.push_back({});
    filling_.kinds.push_back(kWhole);
    z_ = m.z;
    if (filling_.steps.size() == kChunk) handOver();
  }
  // The same for a move that only goes somewhere: written in place, word by
  // word, and never as a whole move read back from words just stored.
  void add(double x, double y, double z, double feed, bool rapid) {
    if (!sameZ(z)) return add(MotionMove{x, y, feed, rapid, false, 0, z});
    add(x, y, feed, rapid);
  }
  // Every move planned; the total seconds. Call once.
  double finish();

  // Most moves only go somewhere, at the height of the one before: those
  // cross to the planner's core as the three numbers that differ, half a
  // whole move's bytes; the rest (Z steps, stops, dwells) go whole beside.
  struct Step {
    double x, y, feed;
  };
  enum Kind : uint8_t { kFeed, kRapid, kWhole };
  struct Chunk {
    std::vector<Step> steps;
    std::vector<Kind> kinds;        // one a step
    std::vector<MotionMove> whole;  // the kWhole steps' moves, in order
    size_t first = 0;               // the steps before it are not planned
    void clear();
    void add(double x, double y, double feed, bool rapid) {
      steps.push_back({x, y, feed});
      kinds.push_back(rapid ? kRapid : kFeed);
    }
  };
  // The moves of `moves` from `from` on, written elsewhere in this form, all
  // at height `z` and none of them whole, planned after everything added so
  // far: handed to the planner as they are, not copied. `moves` is then an
  // emptied chunk of the planner's, its room kept for the next ones.
  void add(Chunk& moves, size_t from, double z);

 private:
  // Big enough that handing over costs nothing beside planning a chunk,
  // small enough that the chunks in flight stay in the cache.
  static constexpr size_t kChunk = 4096;
  // What may wait for the planner, in steps: chunks handed over whole are
  // of any size, and a count of them alone would not bound their memory.
  // A photo's part of four rows hands over some twelve thousand steps: half
  // of this held one part, and the joining thread waited for the planner
  // whenever it had not yet taken the one before (four hundred kilobytes
  // less); a quarter made the writer wait more often still.
  static constexpr size_t kQueuedSteps = 8 * kChunk;

  // Bit for bit: the planner is then handed the very height it was given.
  bool sameZ(double z) const { return std::bit_cast<uint64_t>(z) == std::bit_cast<uint64_t>(z_); }
  void add(double x, double y, double feed, bool rapid) {
    filling_.add(x, y, feed, rapid);
    if (filling_.steps.size() == kChunk) handOver();
  }
  void handOver();
  // `chunk` queued, once there is room for it; an emptied one in its place.
  void queue(Chunk& chunk);
  void run();
  void plan(const Chunk& chunk);

  MotionPlanner planner_;
  double z_ = 0;         // the height of the last move handed over
  double plannedZ_ = 0;  // the same on the planner's side
  Chunk filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Chunk> queue_;  // oldest first
  size_t queuedSteps_ = 0;    // theirs, from each one's first
  std::vector<Chunk> spare_;  // emptied chunks, their room kept
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace orva
