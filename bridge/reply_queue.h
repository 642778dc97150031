#pragma once
// The laser's reply lines on their way to a waiting console command: at most
// 256 entries; a line offered to a full queue is dropped, never waited for.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

class ReplyQueue {
 public:
  explicit ReplyQueue(size_t capacity = 256) : capacity_(capacity) {}

  void offer(std::string line) {
    {
      std::lock_guard lock(mutex_);
      if (lines_.size() >= capacity_) return;
      lines_.push_back(std::move(line));
    }
    cond_.notify_all();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  // Current interruption count; a waiter passes it to take().
  uint64_t epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
  }

  // Wakes every waiter whose epoch is older (the port they wait on is gone).
  void interrupt() {
    {
      std::lock_guard lock(mutex_);
      ++epoch_;
    }
    cond_.notify_all();
  }

  // The oldest line, or nothing when the deadline passed or an interruption
  // came after `epoch`.
  std::optional<std::string> take(std::chrono::steady_clock::time_point deadline, uint64_t epoch) {
    std::unique_lock lock(mutex_);
    if (!cond_.wait_until(lock, deadline, [&] { return !lines_.empty() || epoch_ != epoch; })) return std::nullopt;
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::string> lines_;
  uint64_t epoch_ = 0;
};

}  // namespace bridge
