#pragma once
// The room of a large buffer that is done with, kept for the next one of its
// kind: its pages belong to the process already, so filling them again costs
// no fresh pages (for a photo's burn, the kernel zeroing fresh pages took
// most of the time). Meanwhile the system may take the pages back when it
// runs short (MADV_FREE): they come back zeroed, as fresh ones would, and
// what is written into them is kept as ever. One buffer is kept, the largest.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orva {

// What the system is told of a buffer's pages that are done with: `lend`,
// it may reclaim them when it runs short; `drop`, they are handed back at
// once (the memory no longer counts as the process's, and reads as zeros).
enum class PagesDone { lend, drop };

// Whole pages inside [data, data + bytes).
inline void pagesDone(const void* data, size_t bytes, PagesDone how) {
#ifdef __linux__
  constexpr uintptr_t kPage = 4096;
  const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~(kPage - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, how == PagesDone::lend ? MADV_FREE : MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
  (void)how;
#endif
}
inline void lendPages(const void* data, size_t bytes) { pagesDone(data, bytes, PagesDone::lend); }
inline void dropPages(const void* data, size_t bytes) { pagesDone(data, bytes, PagesDone::drop); }

// `Buffer` is a std::string or std::vector: clear() keeps its room.
template <class Buffer>
class KeptRoom {
 public:
  // Buffers smaller than this are not worth keeping.
  static constexpr size_t kSmallest = size_t(8) << 20;

  void giveBack(Buffer&& b) {
    const size_t bytes = b.capacity() * sizeof(typename Buffer::value_type);
    if (bytes < kSmallest) return;
    b.clear();
    // Past the first element, which a string keeps as its terminating zero.
    lendPages(b.data() + 1, bytes - sizeof(typename Buffer::value_type));
    Buffer old;
    {
      std::lock_guard lock(mutex_);
      if (kept_.capacity() >= b.capacity()) return;  // b is freed after the lock
      old = std::move(kept_);
      kept_ = std::move(b);
    }
  }
  // The room kept, empty; an empty buffer without room when none is.
  Buffer take() {
    std::lock_guard lock(mutex_);
    return std::exchange(kept_, Buffer());
  }

 private:
  std::mutex mutex_;
  Buffer kept_;
};

}  // namespace orva
