#include "gcode/planner_thread.h"

#include <tuple>
#include <utility>

namespace orva {

namespace {

void reserve(auto& chunk, size_t n) {
  chunk.steps.reserve(n);
  chunk.kinds.reserve(n);
}

}  // namespace

void PlannerThread::Chunk::clear() {
  steps.clear();
  kinds.clear();
  whole.clear();
}

PlannerThread::PlannerThread(const MachineLimits& limits) : planner_(limits, 0, 0) { reserve(filling_, kChunk); }

PlannerThread::~PlannerThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PlannerThread::handOver() {
  Chunk next;
  {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.wait(lock, [&] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.clear();
  reserve(next, kChunk);
  filling_ = std::move(next);
}

void PlannerThread::plan(const Chunk& chunk) {
  size_t whole = 0;
  for (size_t i = 0; i < chunk.steps.size();) {
    if (chunk.kinds[i] == kWhole) {
      const MotionMove& m = chunk.whole[whole++];
      plannedZ_ = m.z;
      planner_.add(m);
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < chunk.steps.size() && chunk.kinds[end] != kWhole) ++end;
    const double z = plannedZ_;
    planner_.addEach(end - i, [&, from = i](size_t j) {
      const Step& s = chunk.steps[from + j];
      return std::tuple{s.x, s.y, z, s.feed, chunk.kinds[from + j] == kRapid};
    });
    i = end;
  }
}

void PlannerThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    Chunk chunk = std::move(queue_.front());
    queue_.erase(queue_.begin());
    lock.unlock();
    changed_.notify_all();
    plan(chunk);
    lock.lock();
    spare_.push_back(std::move(chunk));
  }
}

double PlannerThread::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();  // it plans what is queued before it stops
  }
  plan(filling_);
  filling_.clear();
  return planner_.finish();
}

}  // namespace orva
