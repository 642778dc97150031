#include "import/outline_clip.h"

#include <algorithm>
#include <cmath>

#include <polyclipping/clipper.hpp>

namespace orva {
namespace {

namespace cl = ClipperLib;

// A tenth of a nanometre: cut points keep the precision the drawing was
// written with, and a kilometre-sized drawing still fits Clipper's integers
// many times over.
constexpr double kUnits = 1e7;
// Points further out than this are nonsense a later check refuses; clamped
// here only so the conversion to integers stays defined.
constexpr double kFarthest = 1e9;

cl::cInt toUnits(double v) {
  if (!std::isfinite(v)) v = v > 0 ? kFarthest : -kFarthest;  // NaN included: never handed to llround
  return static_cast<cl::cInt>(std::llround(std::clamp(v, -kFarthest, kFarthest) * kUnits));
}

cl::Path toPath(const std::vector<double>& flat, bool closeRing) {
  cl::Path p;
  p.reserve(flat.size() / 2 + 1);
  for (size_t i = 0; i + 1 < flat.size(); i += 2) p.push_back({toUnits(flat[i]), toUnits(flat[i + 1])});
  if (closeRing && !p.empty()) p.push_back(p.front());
  return p;
}

std::vector<double> toFlat(const cl::Path& p) {
  std::vector<double> flat;
  flat.reserve(p.size() * 2);
  for (const auto& q : p) {
    flat.push_back(double(q.X) / kUnits);
    flat.push_back(double(q.Y) / kUnits);
  }
  return flat;
}

bool whollyInside(const cl::Path& path, const cl::Path& window) {
  for (const auto& q : path)
    if (cl::PointInPolygon(q, window) == 0) return false;
  return true;
}

cl::Paths toPaths(const std::vector<std::vector<Point>>& rings) {
  cl::Paths in;
  for (const auto& r : rings) {
    cl::Path p;
    for (Point q : r) p.push_back({toUnits(q.x), toUnits(q.y)});
    in.push_back(std::move(p));
  }
  return in;
}

std::vector<std::vector<Point>> toRings(const cl::Paths& out) {
  std::vector<std::vector<Point>> area;
  for (const auto& p : out) {
    std::vector<Point> ring;
    for (const auto& q : p) ring.push_back({double(q.X) / kUnits, double(q.Y) / kUnits});
    area.push_back(std::move(ring));
  }
  return area;
}

}  // namespace

std::vector<std::vector<Point>> areaOf(const std::vector<std::vector<Point>>& rings, bool evenOdd) {
  cl::Clipper c;
  c.AddPaths(toPaths(rings), cl::ptSubject, true);
  cl::Paths out;
  const cl::PolyFillType rule = evenOdd ? cl::pftEvenOdd : cl::pftNonZero;
  c.Execute(cl::ctUnion, out, rule, rule);
  return toRings(out);
}

std::vector<std::vector<Point>> combineAreas(const std::vector<std::vector<Point>>& a,
                                             const std::vector<std::vector<Point>>& b, AreaOp op) {
  cl::Clipper c;
  c.AddPaths(toPaths(a), cl::ptSubject, true);
  c.AddPaths(toPaths(b), cl::ptClip, true);
  cl::Paths out;
  const cl::ClipType type = op == AreaOp::Intersection ? cl::ctIntersection
                            : op == AreaOp::Union      ? cl::ctUnion
                                                       : cl::ctDifference;
  c.Execute(type, out, cl::pftNonZero, cl::pftNonZero);
  return toRings(out);
}

void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<Point>& window) {
  clipOutlines(paths, from, std::vector<std::vector<Point>>{window}, false);
}

void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<std::vector<Point>>& windows,
                  bool evenOdd) {
  if (from >= paths.size()) return;
  cl::Paths win;
  for (const auto& w : windows) {
    cl::Path p;
    for (Point q : w) p.push_back({toUnits(q.x), toUnits(q.y)});
    if (p.size() >= 3) win.push_back(std::move(p));
  }
  const cl::PolyFillType winFill = evenOdd ? cl::pftEvenOdd : cl::pftNonZero;
  // One simple window is tested point by point first: most outlines lie
  // wholly inside the page they were drawn on.
  const bool simple = win.size() == 1;
  std::vector<DrawnPath> kept(paths.begin(), paths.begin() + std::ptrdiff_t(from));
  auto cut = [&](const cl::Path& path, bool area, cl::Paths& inside) {
    inside.clear();
    if (win.empty()) return;
    cl::Clipper c;
    c.AddPath(path, cl::ptSubject, area);
    c.AddPaths(win, cl::ptClip, true);
    cl::PolyTree tree;
    c.Execute(cl::ctIntersection, tree, cl::pftNonZero, winFill);
    if (area) cl::ClosedPathsFromPolyTree(tree, inside);
    else cl::OpenPathsFromPolyTree(tree, inside);
  };
  for (size_t k = from; k < paths.size(); ++k) {
    DrawnPath& d = paths[k];
    const bool filled = d.closed && !d.fill.empty();
    const bool stroked = !d.stroke.empty() || d.fill.empty();
    if (simple && whollyInside(toPath(d.points, d.closed), win.front())) {
      kept.push_back(std::move(d));
      continue;
    }
    cl::Paths inside;
    // The fill is an area, cut along the window's edge; the stroke is a
    // line, cut into the stretches inside. A shape with both keeps both:
    // its fill inside the window and its stroke where it shows.
    if (filled) {
      cut(toPath(d.points, false), true, inside);
      for (const auto& part : inside) {
        if (part.size() < 3) continue;
        DrawnPath piece = d;
        piece.points = toFlat(part);
        piece.closed = true;
        if (stroked) {
          piece.colour = d.fill;
          piece.stroke.clear();
          piece.strokeWidth = 0;
        }
        kept.push_back(std::move(piece));
      }
    }
    if (stroked) {
      cut(toPath(d.points, d.closed), false, inside);
      for (const auto& stretch : inside) {
        if (stretch.size() < 2) continue;
        DrawnPath piece = d;
        piece.points = toFlat(stretch);
        piece.closed = false;
        piece.fill.clear();
        kept.push_back(std::move(piece));
      }
    }
  }
  paths = std::move(kept);
}

}  // namespace orva
