#include "worker_pool.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace bridge {
namespace {

// How long a finished worker waits for another task before it ends.
constexpr std::chrono::seconds kIdleWorkerLife{30};

}  // namespace

bool WorkerPool::run(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    if (state_->idle > state_->work.size()) {
      state_->work.push_back(std::move(task));
      state_->wake.notify_one();
      return true;
    }
    if (state_->threads >= maxThreads_) {
      // Every worker is busy: the task waits for the first that finishes,
      // up to one waiting task per worker.
      if (state_->work.size() >= maxThreads_) return false;
      state_->work.push_back(std::move(task));
      return true;
    }
    ++state_->threads;
  }
  try {
    std::thread([state = state_, task = std::move(task)]() mutable { work(state, std::move(task)); }).detach();
  } catch (const std::system_error&) {
    // Out of threads or address space: the caller refuses the work.
    std::lock_guard lock(state_->mutex);
    --state_->threads;
    return false;
  }
  return true;
}

void WorkerPool::shutdown() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void WorkerPool::work(const std::shared_ptr<State>& state, std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;
    std::unique_lock lock(state->mutex);
    ++state->idle;
    bool got = state->wake.wait_for(lock, kIdleWorkerLife, [&] { return !state->work.empty() || state->stopping; });
    --state->idle;
    if (!got || state->work.empty()) {
      --state->threads;
      return;
    }
    task = std::move(state->work.front());
    state->work.pop_front();
  }
}

}  // namespace bridge
