// Boolean combinations and offset outlines of closed shapes, worked out with
// Clipper on the shapes' outlines as they lie on the bed. Each shape's own
// outlines are read even-odd (the hole of an "O" stays a hole); shapes are
// then combined as filled regions.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

namespace cl = ClipperLib;

// Clipper works in integers: 10,000 units per millimetre (0.1 µm), far below
// what a laser resolves and far from overflowing on any bed.
constexpr double kUnits = 10000;
// How far a round join's chords may stray from the true arc.
constexpr double kArcTolerance = 0.005;  // mm

// Turns a shape into Clipper paths in bed coordinates. The even-odd union also leaves outer
// outlines and holes running in opposite directions, which the non-zero filling used later depends
// on. Comes back empty when the shape has no closed line of three points or more.
cl::Paths region(const Shape& s) {
  cl::Paths paths;
  for (const auto& l : bedLines(s)) {
    if (!l.closed || l.size() < 3) continue;
    cl::Path p;
    p.reserve(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
      Point q = l.at(i);
      // Rounds to the nearest unit instead of cutting off: 12.34567 mm becomes 123457.
      p.push_back(
          {static_cast<cl::cInt>(std::llround(q.x * kUnits)), static_cast<cl::cInt>(std::llround(q.y * kUnits))});
    }
    paths.push_back(std::move(p));
  }
  if (paths.empty()) return paths;
  cl::Clipper c;
  c.AddPaths(paths, cl::ptSubject, true);
  cl::Paths out;
  c.Execute(cl::ctUnion, out, cl::pftEvenOdd, cl::pftEvenOdd);
  return out;
}

// Picks the layer of the first closed line, since open lines take no part in the result; a shape
// without one falls back on its first layer.
std::string closedLayer(const Shape& s) {
  if (s.geometry)
    for (const auto& l : s.geometry->lines)
      if (l.closed) return l.layer;
  return firstLayer(s);
}

std::vector<Polyline> toPolylines(const cl::Paths& paths, const std::string& layer) {
  cl::Paths clean;
  // Merges points closer than about 1.4 units (0.00014 mm) and drops those nearly on a straight
  // line, which integer rounding tends to leave behind.
  cl::CleanPolygons(paths, clean, 1.415);
  std::vector<Polyline> out;
  for (const auto& p : clean) {
    // Cleaning can reduce a sliver to fewer than three points, and that no longer encloses
    // anything.
    if (p.size() < 3) continue;
    Polyline l;
    l.layer = layer;
    l.closed = true;
    l.points.reserve(p.size() * 2);
    for (const auto& q : p) {
      l.points.push_back(double(q.X) / kUnits);
      l.points.push_back(double(q.Y) / kUnits);
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Both sides must come from region() or an earlier run, so that holes wind against their outlines
// and cancel out under the non-zero rule.
cl::Paths run(cl::ClipType type, const cl::Paths& a, const cl::Paths& b) {
  cl::Clipper c;
  c.AddPaths(a, cl::ptSubject, true);
  c.AddPaths(b, cl::ptClip, true);
  cl::Paths out;
  c.Execute(type, out, cl::pftNonZero, cl::pftNonZero);
  return out;
}

Reply combine(const Json& req, EngineState& st) {
  Document d = st.doc();
  const std::string op = arg::text(req, "op");
  if (op != "union" && op != "subtract" && op != "intersect" && op != "exclude")
    throw CommandError("\"op\" must be \"union\", \"subtract\", \"intersect\" or \"exclude\".");
  std::vector<int> sel = selectedIndices(d);
  if (sel.size() < 2) throw CommandError("Pick two or more shapes to combine them.");
  std::vector<cl::Paths> regions;
  for (int i : sel) {
    const Shape& s = *d.shapes[i];
    if (s.kind == "image") throw CommandError("Pictures can't be combined: only closed outlines can.");
    cl::Paths r = region(s);
    if (r.empty())
      throw CommandError("Combine works on closed outlines, and \"" + (s.name.empty() ? s.kind : s.name) +
                         "\" has none.");
    regions.push_back(std::move(r));
  }
  cl::Paths result;
  if (op == "union") {
    cl::Clipper c;
    for (const auto& r : regions) c.AddPaths(r, cl::ptSubject, true);
    c.Execute(cl::ctUnion, result, cl::pftNonZero, cl::pftNonZero);
  } else if (op == "subtract") {
    // The other shapes go in as one clip set. Where they overlap, the winding is 2 instead of 1,
    // which is still filled.
    cl::Paths others;
    for (size_t i = 1; i < regions.size(); ++i) others.insert(others.end(), regions[i].begin(), regions[i].end());
    result = run(cl::ctDifference, regions.front(), others);
  } else {
    // Folds the shapes in one after another. Intersect keeps what they all cover; exclude keeps
    // what an odd number of them cover, so a spot under three shapes stays and one under two goes.
    result = regions.front();
    for (size_t i = 1; i < regions.size(); ++i)
      result = run(op == "intersect" ? cl::ctIntersection : cl::ctXor, result, regions[i]);
  }
  const Shape& first = *d.shapes[sel.front()];
  std::vector<Polyline> lines = toPolylines(result, closedLayer(first));
  if (lines.empty()) throw CommandError("Nothing is left after combining these shapes.");
  Shape s = shapeFromBedLines(d, std::move(lines), "path", "Combined shape");
  // Copied now, because the shape is moved into the list before the selection needs its id.
  const std::string id = s.id;
  // The result takes the place of the first shape picked in the drawing order.
  std::vector<bool> gone(d.shapes.size(), false);
  for (int i : sel) gone[i] = true;
  std::vector<ShapePtr> shapes;
  for (size_t i = 0; i < d.shapes.size(); ++i) {
    // Tested before the removal below, as the first shape is itself marked gone. The index matches
    // once, so the shape is moved only once.
    if (int(i) == sel.front()) shapes.push_back(finish(std::move(s)));
    if (!gone[i]) shapes.push_back(d.shapes[i]);
  }
  d.shapes = std::move(shapes);
  selectShapes(d, {id});
  st.apply(std::move(d));
  return editReply(st, req);
}

// Adds an outline beside each closed shape and leaves the originals in place. A positive distance
// grows the region and narrows its holes; a negative one does the reverse.
Reply offsetCopy(const Json& req, EngineState& st) {
  Document d = st.doc();
  const double distance = arg::number(req, "distance");
  if (std::abs(distance) < 0.001) throw CommandError("The outline must move by at least 0.001 mm.");
  std::vector<int> sel = requireSelection(d, "Pick a shape to add an outline round it.");
  std::vector<std::string> made;
  bool anyClosed = false;
  for (int i : sel) {
    // Refers to the shape itself, not to its slot in the list, so appending outlines below does
    // not invalidate it.
    const Shape& src = *d.shapes[i];
    cl::Paths r = region(src);
    if (r.empty()) continue;
    anyClosed = true;
    // The tolerance is in Clipper units: 0.005 mm is 50. The first value limits mitred corners and
    // has no effect on the round joins used here.
    cl::ClipperOffset co(2.0, kArcTolerance * kUnits);
    co.AddPaths(r, cl::jtRound, cl::etClosedPolygon);
    cl::Paths out;
    co.Execute(out, distance * kUnits);
    std::vector<Polyline> lines = toPolylines(out, closedLayer(src));
    // A shape that vanishes is passed over while others may still give an outline; it becomes an
    // error only when none is left.
    if (lines.empty()) continue;
    Shape s = shapeFromBedLines(d, std::move(lines), "path", src.name.empty() ? "Outline" : src.name + " outline");
    made.push_back(s.id);
    d.shapes.push_back(finish(std::move(s)));
  }
  if (!anyClosed) throw CommandError("Only closed outlines can be offset; the selection has none.");
  if (made.empty()) {
    std::string mm;
    appendNumber(mm, std::abs(distance));
    throw CommandError("Nothing is left after moving the outline " + mm + " mm inward.");
  }
  selectShapes(d, std::move(made));
  st.apply(std::move(d));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"combine", Access::Document, combine},
    {"offsetCopy", Access::Document, offsetCopy},
};

}  // namespace
}  // namespace orva
