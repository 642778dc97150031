#pragma once
// Peak memory of one call. Every C++ allocation of the process goes through
// the counting operator new of bench_memory.cpp; the figure is the highest
// number of bytes the call held at once beyond what existed before it.
#include <cstddef>

namespace orva::bench {

size_t liveBytes();
size_t peakBytes();
void resetPeak();  // the peak starts again from what is live now

// Runs f and returns the most bytes it added at any moment.
template <class F>
size_t peakAdded(F&& f) {
  resetPeak();
  const size_t before = liveBytes();
  f();
  return peakBytes() - before;
}

}  // namespace orva::bench
