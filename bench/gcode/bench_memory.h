#pragma once
// Peak memory of one call: the kernel's high-water mark is reset to the
// current size first, so the figure is what the call itself added.
#include <malloc.h>

#include <fstream>
#include <string>

namespace orva::bench {

inline long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = -1;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return v;
}

// Large blocks straight from the kernel and back to it, so that memory a
// finished call freed is not counted as "already there" by the next one.
inline const bool kPreciseMalloc = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  return true;
}();

inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs f and returns the resident memory it added at its peak, in bytes.
template <class F>
double peakAdded(F&& f) {
  resetPeak();
  long before = statusKb("VmRSS:");
  f();
  long peak = statusKb("VmHWM:");
  return double(peak - before) * 1024.0;
}

}  // namespace orva::bench
