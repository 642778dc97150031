#pragma once
// How scan rows become runs of points, shared by the strokes of
// burn/scan_rows.cpp and the G-code writer's own road for a photo's rows.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "burn/scan_rows.h"

namespace orva::scan_runs {

struct Span {
  double x0, x1, power;
  int c0 = 0, c1 = 0;  // an image row's column edges at x0 and x1
};

// Where the run of equal levels from column `c` ends. A dithered row's runs
// are a cell or a few long, so a byte at a time its every end is a branch
// the processor guesses wrong; eight at a time it finds the end at once.
// The first eight are looked at before any loop is set up: most runs end
// within them, and setting up the loop's count cost about as much again.
inline int runEnd(const uint8_t* row, int c, int columns) {
  const uint8_t level = row[c];
  const uint64_t same = 0x0101010101010101ull * level;
  auto endIn = [&](int e, uint64_t& differ) {
    uint64_t word = 0;
    std::memcpy(&word, row + e, 8);
    differ = word ^ same;
    return differ != 0;
  };
  auto at = [](int e, uint64_t differ) {
    if constexpr (std::endian::native == std::endian::little) return e + std::countr_zero(differ) / 8;
    else return e + std::countl_zero(differ) / 8;
  };
  int e = c + 1;
  uint64_t differ = 0;
  if (e + 8 <= columns) {
    if (endIn(e, differ)) return at(e, differ);
    for (e += 8; e + 8 <= columns; e += 8)
      if (endIn(e, differ)) return at(e, differ);
  }
  while (e < columns && row[e] == level) ++e;
  return e;
}

// Where a line's point lies against the end of a span it is made from: the
// overscan before it, on it, or the overscan beyond it.
enum Side { kMinus = 0, kOn = 1, kPlus = 2 };

// One scan line in the turned frame: spans sorted by x, to runs of points.
// `to` takes each run as start(x, edge, side), then next(x, edge, side,
// power) for every point after the first, then end().
// Both are inlined into their callers, so that a writer's state held in
// locals there stays in registers (see GcodeWriter::imageRows).
template <class Points>
[[gnu::always_inline]] inline void emitRuns(std::span<const Span> spans, bool reverse, const ScanSettings& s,
                                            Points& to) {
  if (spans.empty()) return;
  const double split = gapToSplit(s);
  // Groups of spans close enough to burn in one run.
  thread_local std::vector<std::pair<size_t, size_t>> groups;
  groups.clear();
  size_t g0 = 0;
  for (size_t i = 1; i <= spans.size(); ++i)
    if (i == spans.size() || spans[i].x0 - spans[i - 1].x1 > split) {
      groups.push_back({g0, i});
      g0 = i;
    }
  if (reverse) std::reverse(groups.begin(), groups.end());
  for (auto [a, b] : groups) {
    if (!reverse) {
      double x = spans[a].x0 - s.overscan;
      int edge = spans[a].c0;
      to.start(x, edge, kMinus);
      if (s.overscan > 0) {
        x = spans[a].x0;
        to.next(x, edge, kOn, 0);
      }
      for (size_t i = a; i < b; ++i) {
        if (spans[i].x0 > x) to.next(spans[i].x0, spans[i].c0, kOn, 0);
        to.next(spans[i].x1, spans[i].c1, kOn, spans[i].power);
        x = spans[i].x1;
        edge = spans[i].c1;
      }
      if (s.overscan > 0) to.next(x + s.overscan, edge, kPlus, 0);
    } else {
      double x = spans[b - 1].x1 + s.overscan;
      int edge = spans[b - 1].c1;
      to.start(x, edge, kPlus);
      if (s.overscan > 0) {
        x = spans[b - 1].x1;
        to.next(x, edge, kOn, 0);
      }
      for (size_t i = b; i-- > a;) {
        if (spans[i].x1 < x) to.next(spans[i].x1, spans[i].c1, kOn, 0);
        to.next(spans[i].x0, spans[i].c0, kOn, spans[i].power);
        x = spans[i].x0;
        edge = spans[i].c0;
      }
      if (s.overscan > 0) to.next(x - s.overscan, edge, kMinus, 0);
    }
    to.end();
  }
}

// Moving each line back by half the offset: against its own direction.
inline double lineShift(const ScanSettings& s, bool reverse) {
  return s.bidirectional ? (reverse ? s.offset / 2 : -s.offset / 2) : 0;
}

// The spans of image rows [first, end), each row handed to `line(spans, y,
// reverse)`.
template <class Line>
[[gnu::always_inline]] inline void forImageRows(const uint8_t* levels, const raster::Grid& grid, int first, int end,
                                                const ScanSettings& s, const double (&powerOf)[256], bool& reverseFirst,
                                                Line&& line) {
  const double iv = grid.interval;
  bool reverse = reverseFirst;
  // Room for a row's spans, at most one a cell, made once for the thread:
  // the spans are written through a pointer, with no room to check and no
  // end to store back at each of them.
  thread_local std::vector<Span> room;
  if (room.size() < size_t(std::max(0, grid.columns))) room.resize(size_t(grid.columns));
  Span* const spans = room.data();
  for (int r = first; r < end; ++r) {
    const uint8_t* row = levels + size_t(r) * size_t(grid.columns);
    size_t n = 0;
    for (int c = 0; c < grid.columns;) {
      const uint8_t level = row[c];
      const int e = runEnd(row, c, grid.columns);
      // Equal levels burn as one move; white runs are left to the gaps.
      if (level != 0 && powerOf[level] > 0) spans[n++] = {grid.left + c * iv, grid.left + e * iv, powerOf[level], c, e};
      c = e;
    }
    if (n == 0) continue;
    const double y = grid.top - (r + 0.5) * iv;
    line(std::span<const Span>(spans, n), y, reverse);
    if (s.bidirectional) reverse = !reverse;
  }
  reverseFirst = reverse;
}

}  // namespace orva::scan_runs
