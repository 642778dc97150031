/*
 * Passes log lines from the calling threads to one writer thread through a bounded deque; changed_
 * wakes both that writer and flush().
 */
#include "log_queue.h"

#include "log.h"
#include "write_all.h"

namespace bridge {

// At capacity 0, add() would pop an empty deque. writer_ is declared last, so run() finds the
// other members constructed.
LogQueue::LogQueue(size_t capacity, Sink sink)
    : capacity_(capacity == 0 ? 1 : capacity), sink_(std::move(sink)), writer_([this] { run(); }) {}

LogQueue::~LogQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void LogQueue::add(const std::string& message) {
  std::string line = formatLogLine(message, std::chrono::system_clock::now());
  {
    std::lock_guard lock(mutex_);
    // With capacity 2 and A, B queued, adding C drops A; the writer then reports 1 dropped before
    // B and C.
    if (lines_.size() >= capacity_) {
      lines_.pop_front();
      ++dropped_;
    }
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

bool LogQueue::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return lines_.empty() && dropped_ == 0 && !writing_; });
}

void LogQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !lines_.empty(); });
    // Empty here means stopping_ is set, so lines queued before shutdown still go out.
    if (lines_.empty()) return;
    // The lost lines were older than every line still queued.
    std::string line;
    if (dropped_ > 0) {
      line = formatLogLine("… " + std::to_string(dropped_) + " log lines dropped", std::chrono::system_clock::now());
      dropped_ = 0;
    } else {
      line = std::move(lines_.front());
      lines_.pop_front();
    }
    // Tells flush() about a line already out of lines_ while the sink runs unlocked, which keeps
    // add() from waiting on slow output.
    writing_ = true;
    lock.unlock();
    sink_(line);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

bool LogQueue::writeToStderr(const std::string& line) { return writeAll(STDERR_FILENO, line); }

}  // namespace bridge
