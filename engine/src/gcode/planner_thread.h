#pragma once
// The time estimate's planner on a core of its own: moves are handed over
// in chunks, in order, through a short queue, so the G-code is written while
// the moves before are planned. The sum is the one MotionPlanner gives fed
// one move at a time on the calling thread: it sees the very same moves in
// the very same order. A short job never starts the thread.

#include <condition_variable>
#include <cstddef>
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
    filling_.push_back(m);
    if (filling_.size() == kChunk) handOver();
  }
  // The same for a move that only goes somewhere: written in place, word by
  // word, and never as a whole move read back from words just stored.
  void add(double x, double y, double z, double feed, bool rapid) {
    MotionMove& m = filling_.emplace_back();
    m.x = x;
    m.y = y;
    m.z = z;
    m.feed = feed;
    m.rapid = rapid;
    if (filling_.size() == kChunk) handOver();
  }
  // Every move planned; the total seconds. Call once.
  double finish();

 private:
  // Big enough that handing over costs nothing beside planning a chunk,
  // small enough that the chunks in flight stay in the cache.
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kQueued = 4;

  void handOver();
  void run();

  MotionPlanner planner_;
  std::vector<MotionMove> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<MotionMove>> queue_;  // oldest first
  std::vector<std::vector<MotionMove>> spare_;  // emptied chunks, their room kept
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace orva
