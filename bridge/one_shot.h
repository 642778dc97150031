#pragma once
// A signal that is raised once and wakes every waiter, now and later.
// Waiters that need a sequence of events take the current signal under the
// owner's lock, release the lock and wait; the owner raises it and installs a
// fresh one.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace bridge {

class OneShot {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    cond_.notify_all();
  }
  bool raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  void wait() const {
    std::unique_lock lock(mutex_);
    cond_.wait(lock, [this] { return raised_; });
  }
  // True when the signal was raised before the time ran out.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> limit) const {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, limit, [this] { return raised_; });
  }
  bool waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return cond_.wait_until(lock, deadline, [this] { return raised_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  bool raised_ = false;
};

using OneShotPtr = std::shared_ptr<OneShot>;

}  // namespace bridge
