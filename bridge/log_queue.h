#pragma once
// Log lines on their way to standard error. Whoever logs only puts the line
// in a bounded queue and never waits, so a reader of our output that falls
// behind (a busy application, a full pipe) can't stall the laser, the job or
// a Stop. One writer thread takes the lines out; when the queue is full the
// oldest line gives way, and the writer says how many were lost.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bridge {

class LogQueue {
 public:
  // Writes one finished line; false when it couldn't.
  using Sink = std::function<bool(const std::string& line)>;

  explicit LogQueue(size_t capacity = 1000, Sink sink = writeToStderr);
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Stamps the message with the time now and queues it. Never waits.
  void add(const std::string& message);

  // Waits until everything queued so far is written, at most `limit`; true
  // when it was.
  bool flush(std::chrono::milliseconds limit);

  static bool writeToStderr(const std::string& line);

 private:
  void run();

  const size_t capacity_;
  const Sink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  size_t dropped_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace bridge
