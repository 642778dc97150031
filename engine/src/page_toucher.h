#pragma once
// Fresh pages cost most at their first touch: the system maps each one then
// (under some hypervisors at several microseconds a page, far more than
// writing it). A large buffer filled by one thread that others wait on, such
// as a burn's reply, has its pages touched ahead of the writer by a thread of
// its own, so the writer finds them mapped. Touching only reads a byte of each
// page after asking the system for it, and stays a bounded way ahead of what
// is written, so the memory the buffer holds stays what it would be.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace orva {

class PageToucher {
 public:
  // Buffers smaller than this are not worth a thread.
  static constexpr size_t kWorthFrom = size_t(4) << 20;

  // `reach`: how far ahead of the writer the pages are made.
  explicit PageToucher(size_t reach) : reach_(reach) {}
  ~PageToucher() { stop(); }
  PageToucher(const PageToucher&) = delete;
  PageToucher& operator=(const PageToucher&) = delete;

  // The buffer of `capacity` bytes at `data` is written up to `end` now:
  // its pages up to `end` plus the reach are touched from here on.
  // Another buffer than before stops the touching of the last one first.
  void ahead(const char* data, size_t capacity, size_t end);
  // Touches no more, and is sure to touch no more, before the buffer goes.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  const char* data_ = nullptr;
  const size_t reach_;
  size_t capacity_ = 0, wanted_ = 0, touched_ = 0;
  bool busy_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace orva
