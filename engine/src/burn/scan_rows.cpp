#include "burn/scan_rows.h"

#include "burn/scan_runs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <polyclipping/clipper.hpp>

namespace orva {

namespace {

using namespace scan_runs;

constexpr double kScale = 1000.0;  // Clipper units per mm
// Longer dark-free stretches than this (beyond the two overscans) are
// crossed at the rapid rate instead of at burning speed.
constexpr double kSplitSlack = 5.0;

// The runs as strokes, turned back into the bed's frame.
void emitLine(std::span<const Span> spans, double y, bool reverse, const ScanSettings& s, double cosA, double sinA,
              const StrokeSink& sink) {
  thread_local Stroke st;
  struct Points {
    Stroke& st;
    const StrokeSink& sink;
    double shift, y, cosA, sinA;
    Point at(double x) const { return {(x + shift) * cosA - y * sinA, (x + shift) * sinA + y * cosA}; }
    void start(double x, int, int) {
      st.points.clear();
      st.power.clear();
      st.points.push_back(at(x));
    }
    void next(double x, int, int, double power) {
      st.points.push_back(at(x));
      st.power.push_back(power);
    }
    void end() { sink(st); }
  } to{st, sink, lineShift(s, reverse), y, cosA, sinA};
  emitRuns(spans, reverse, s, to);
}

StrokeSink collect(std::vector<Stroke>& out) {
  return [&out](const Stroke& st) { out.push_back(st); };
}

}  // namespace

double gapToSplit(const ScanSettings& s) { return 2 * std::max(0.0, s.overscan) + kSplitSlack; }

std::vector<std::vector<Point>> fillArea(const std::vector<std::vector<std::vector<Point>>>& shapesClosed) {
  using namespace ClipperLib;
  auto toPath = [](const std::vector<Point>& c) {
    Path p;
    p.reserve(c.size());
    for (Point q : c) p.push_back(IntPoint(cInt(std::llround(q.x * kScale)), cInt(std::llround(q.y * kScale))));
    return p;
  };
  Clipper all;
  for (const auto& shape : shapesClosed) {
    Paths in;
    for (const auto& c : shape)
      if (c.size() >= 3) in.push_back(toPath(c));
    if (in.empty()) continue;
    Clipper one;
    one.AddPaths(in, ptSubject, true);
    Paths area;
    one.Execute(ctUnion, area, pftEvenOdd, pftEvenOdd);
    all.AddPaths(area, ptSubject, true);
  }
  Paths merged;
  all.Execute(ctUnion, merged, pftNonZero, pftNonZero);
  std::vector<std::vector<Point>> out;
  for (const auto& p : merged) {
    std::vector<Point> r;
    r.reserve(p.size());
    for (const auto& q : p) r.push_back({double(q.X) / kScale, double(q.Y) / kScale});
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Stroke> hatch(const std::vector<std::vector<Point>>& area, const ScanSettings& s, double power,
                          bool& reverseFirst) {
  std::vector<Stroke> out;
  const double iv = s.interval > 0 ? s.interval : 0.1;
  const double a = s.angle * M_PI / 180.0, cosA = std::cos(a), sinA = std::sin(a);
  // Turn the area so the lines run along x: (x, y) → (x cos + y sin, −x sin + y cos).
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  double minY = INFINITY, maxY = -INFINITY;
  for (const auto& ring : area) {
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const Point p = ring[j], q = ring[i];
      Edge e{p.x * cosA + p.y * sinA, -p.x * sinA + p.y * cosA, q.x * cosA + q.y * sinA, -q.x * sinA + q.y * cosA};
      if (e.y0 == e.y1) continue;
      minY = std::min({minY, e.y0, e.y1});
      maxY = std::max({maxY, e.y0, e.y1});
      edges.push_back(e);
    }
  }
  if (edges.empty()) return out;
  // Lines on a fixed grid of the turned frame, from the back (top) down,
  // centred in their strip: y = (k + 0.5) · interval.
  const long kTop = long(std::floor(maxY / iv - 0.5)), kBottom = long(std::ceil(minY / iv - 0.5));
  if (kTop < kBottom) return out;
  const size_t rows = size_t(kTop - kBottom + 1);
  std::vector<std::vector<double>> xs(rows);
  for (const Edge& e : edges) {
    const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
    // Half-open [lo, hi): a vertex shared by two edges counts once.
    long k0 = long(std::ceil(lo / iv - 0.5)), k1 = long(std::ceil(hi / iv - 0.5)) - 1;
    k0 = std::max(k0, kBottom);
    k1 = std::min(k1, kTop);
    for (long k = k0; k <= k1; ++k) {
      const double y = (k + 0.5) * iv;
      const double t = (y - e.y0) / (e.y1 - e.y0);
      xs[size_t(kTop - k)].push_back(e.x0 + t * (e.x1 - e.x0));
    }
  }
  bool reverse = reverseFirst;
  std::vector<Span> spans;
  for (size_t r = 0; r < rows; ++r) {
    auto& x = xs[r];
    if (x.size() < 2) continue;
    std::sort(x.begin(), x.end());
    spans.clear();
    for (size_t i = 0; i + 1 < x.size(); i += 2)
      if (x[i + 1] > x[i]) spans.push_back({x[i], x[i + 1], power});
    if (spans.empty()) continue;
    const double y = (double(kTop) - double(r) + 0.5) * iv;
    emitLine(spans, y, reverse, s, cosA, sinA, collect(out));
    if (s.bidirectional) reverse = !reverse;
  }
  reverseFirst = reverse;
  return out;
}

std::vector<Stroke> imageRows(const std::vector<uint8_t>& levels, const raster::Grid& grid, const ScanSettings& s,
                              const double (&powerOf)[256], bool& reverseFirst) {
  std::vector<Stroke> out;
  imageRows(levels, grid, s, powerOf, reverseFirst, collect(out));
  return out;
}

void imageRows(const std::vector<uint8_t>& levels, const raster::Grid& grid, const ScanSettings& s,
               const double (&powerOf)[256], bool& reverseFirst, const StrokeSink& sink) {
  imageRows(levels.data(), grid, 0, grid.rows, s, powerOf, reverseFirst, sink);
}

void imageRows(const uint8_t* levels, const raster::Grid& grid, int first, int end, const ScanSettings& s,
               const double (&powerOf)[256], bool& reverseFirst, const StrokeSink& sink) {
  ScanSettings flat = s;
  flat.angle = 0;
  forImageRows(
      levels, grid, first, end, s, powerOf, reverseFirst,
      [&](std::span<const Span> spans, double y, bool reverse) { emitLine(spans, y, reverse, flat, 1.0, 0.0, sink); });
}

std::vector<double> imageRowXs(const raster::Grid& grid, const ScanSettings& s) {
  const int edges = std::max(0, grid.columns) + 1;
  std::vector<double> xs;
  xs.reserve(size_t(2 * edges));
  for (bool reverse : {false, true}) {
    const double shift = lineShift(s, reverse);
    // As the spans work them out; the row's turn is by nothing, so only
    // the shift is left of it.
    for (int e = 0; e < edges; ++e) xs.push_back(grid.left + e * grid.interval + shift);
  }
  return xs;
}

size_t imageRowPointsAtMost(const raster::Grid& grid, const ScanSettings& s) {
  // A line's first run of spans gives at most four points (start, the
  // overscans, its first span's end), each later span at most two, and
  // those two take two cells at least (a gap and the span); a span joined
  // to the one before gives one. So a line has at most one point per cell
  // and four per run of spans beyond, and runs are more than the split apart.
  const double columns = double(std::max(0, grid.columns));
  const double runs = 2 + columns * grid.interval / gapToSplit(s);
  return size_t(double(std::max(0, grid.rows)) * (columns + 4 * runs));
}

bool rowBurns(const uint8_t* row, int columns, const double (&powerOf)[256]) {
  // A dithered row burns within its first few cells; only a blank row is
  // read to its end.
  for (int c = 0; c < columns; ++c)
    if (row[c] != 0 && powerOf[row[c]] > 0) return true;
  return false;
}

size_t countImageLines(const uint8_t* levels, const raster::Grid& grid, int first, int end,
                       const double (&powerOf)[256]) {
  size_t n = 0;
  for (int r = first; r < end; ++r)
    if (rowBurns(levels + size_t(r) * size_t(grid.columns), grid.columns, powerOf)) ++n;
  return n;
}

}  // namespace orva
