/*
 * Counts the bytes the process holds through global new and delete: each block keeps its requested
 * size in a header before it, so freeing subtracts exactly what allocating added.
 */
#include "bench_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> live{0}, peak{0};
// One full alignment unit, so the pointer past the header stays as aligned as malloc's.
constexpr size_t kHeader = alignof(std::max_align_t);

void* take(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t now = live.fetch_add(n) + n;
  size_t top = peak.load();
  // A failed exchange reloads top, so the loop ends once the peak is at least now.
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
  return static_cast<char*>(p) + kHeader;
}

void give(void* p) {
  if (!p) return;
  void* base = static_cast<char*>(p) - kHeader;
  live.fetch_sub(*static_cast<size_t*>(base));
  std::free(base);
}
}  // namespace

void* operator new(size_t n) { return take(n); }
void* operator new[](size_t n) { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }

namespace orva::bench {
size_t liveBytes() { return live.load(); }
size_t peakBytes() { return peak.load(); }
void resetPeak() { peak.store(live.load()); }
}  // namespace orva::bench
