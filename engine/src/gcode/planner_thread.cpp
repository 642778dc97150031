#include "gcode/planner_thread.h"

#include <utility>

namespace orva {

PlannerThread::PlannerThread(const MachineLimits& limits) : planner_(limits, 0, 0) { filling_.reserve(kChunk); }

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
  std::vector<MotionMove> next;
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
  next.reserve(kChunk);
  filling_ = std::move(next);
}

void PlannerThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    std::vector<MotionMove> chunk = std::move(queue_.front());
    queue_.erase(queue_.begin());
    lock.unlock();
    changed_.notify_all();
    for (const MotionMove& m : chunk) planner_.add(m);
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
  for (const MotionMove& m : filling_) planner_.add(m);
  filling_.clear();
  return planner_.finish();
}

}  // namespace orva
