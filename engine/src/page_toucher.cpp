#include "page_toucher.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orva {

namespace {
constexpr size_t kPage = 4096;
// A step touches this much while the lock is free, so a writer that moves on
// to another buffer waits for at most one step.
constexpr size_t kStep = size_t(256) << 10;

void touch(const char* from, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t begin = (uintptr_t(from) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(from) + bytes) & ~(kPage - 1);
  if (end <= begin) return;
  // Made writable first, then read: the read is what maps each page for
  // this process (the request alone leaves that to the first access).
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  for (uintptr_t p = begin; p < end; p += kPage) (void)*reinterpret_cast<const volatile unsigned char*>(p);
#else
  (void)from;
  (void)bytes;
#endif
}
}  // namespace

void PageToucher::ahead(const char* data, size_t capacity, size_t end) {
  std::unique_lock lock(mutex_);
  // A write past the room moves the buffer: the old one is let go at once.
  if (end > capacity) data = nullptr;
  if (data != data_) {
    changed_.wait(lock, [&] { return !busy_; });
    data_ = data;
    capacity_ = data ? capacity : 0;
    touched_ = wanted_ = std::min(end, capacity_);
  }
  const size_t wanted = std::min(capacity_, end + reach_);
  if (wanted <= wanted_) return;
  wanted_ = wanted;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  lock.unlock();
  changed_.notify_all();
}

void PageToucher::stop() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  data_ = nullptr;
  capacity_ = wanted_ = touched_ = 0;
}

void PageToucher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || touched_ < wanted_; });
    if (stopping_) return;
    const char* data = data_;
    const size_t from = touched_, to = std::min(wanted_, from + kStep);
    busy_ = true;
    lock.unlock();
    touch(data + from, to - from);
    lock.lock();
    busy_ = false;
    if (data == data_) touched_ = to;
    changed_.notify_all();
  }
}

}  // namespace orva
