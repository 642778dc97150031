#include "gcode/planner_thread.h"

#include <algorithm>
#include <cstring>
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
  first = 0;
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
  queue(filling_);
  reserve(filling_, kChunk);
}

void PlannerThread::queue(Chunk& chunk) {
  const size_t steps = chunk.steps.size() - chunk.first;
  Chunk next;
  {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.wait(lock, [&] { return queue_.empty() || queuedSteps_ + steps <= kQueuedSteps; });
    queuedSteps_ += steps;
    queue_.push_back(std::move(chunk));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.clear();
  chunk = std::move(next);
}

void PlannerThread::add(Chunk& moves, size_t from, double z) {
  const size_t end = moves.steps.size();
  if (from >= end) {
    moves.clear();
    return;
  }
  // At another height the first move is a whole one; and while a job is
  // short its moves stay in the filling chunk, so that it never starts the
  // thread. Both go one by one, as any move added.
  if (!sameZ(z) || !moves.whole.empty() || (!thread_.joinable() && filling_.steps.size() + (end - from) <= kChunk)) {
    for (size_t i = from; i < end; ++i) {
      const Step& s = moves.steps[i];
      add(s.x, s.y, z, s.feed, moves.kinds[i] == kRapid);
    }
    moves.clear();
    return;
  }
  if (filling_.whole.empty() && filling_.steps.size() <= from) {
    // The moves added since the last hand-over (those just before the
    // part's own) take the place of the steps it leaves unplanned: one
    // chunk crosses instead of two.
    moves.first = from - filling_.steps.size();
    std::copy(filling_.steps.begin(), filling_.steps.end(), moves.steps.begin() + std::ptrdiff_t(moves.first));
    std::copy(filling_.kinds.begin(), filling_.kinds.end(), moves.kinds.begin() + std::ptrdiff_t(moves.first));
    filling_.clear();
  } else {
    if (!filling_.steps.empty()) handOver();
    moves.first = from;
  }
  queue(moves);
}

void PlannerThread::plan(const Chunk& chunk) {
  size_t whole = 0;
  for (size_t i = chunk.first; i < chunk.steps.size();) {
    if (chunk.kinds[i] == kWhole) {
      const MotionMove& m = chunk.whole[whole++];
      plannedZ_ = m.z;
      planner_.add(m);
      ++i;
      continue;
    }
    // A photo's chunks hold no whole move: the search runs to their end, a
    // byte a step, so it is the library's, which looks at many at once.
    const size_t steps = chunk.steps.size();
    const void* found = std::memchr(chunk.kinds.data() + i + 1, kWhole, steps - i - 1);
    const size_t end = found ? size_t(static_cast<const Kind*>(found) - chunk.kinds.data()) : steps;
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
    queuedSteps_ -= chunk.steps.size() - chunk.first;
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
