#pragma once
// What the benchmarks measure besides time: the CPU time of every thread,
// and a fingerprint of a reply that a change meant only to be faster must
// leave as it was.
#include <cstdint>
#include <ctime>
#include <string_view>

namespace bench {

// User and system time of every thread of this process so far, in seconds.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// 64-bit FNV-1a of the bytes.
inline uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace bench
