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

}  // namespace

void clipOutlines(std::vector<DrawnPath>& paths, size_t from, const std::vector<Point>& window) {
  if (from >= paths.size()) return;
  cl::Path win;
  for (Point q : window) win.push_back({toUnits(q.x), toUnits(q.y)});
  std::vector<DrawnPath> kept(paths.begin(), paths.begin() + std::ptrdiff_t(from));
  for (size_t k = from; k < paths.size(); ++k) {
    DrawnPath& d = paths[k];
    const bool area = d.closed && !d.fill.empty() && d.stroke.empty();
    const cl::Path path = toPath(d.points, d.closed && !area);
    if (whollyInside(path, win)) {
      kept.push_back(std::move(d));
      continue;
    }
    cl::Clipper c;
    c.AddPath(path, cl::ptSubject, area);
    c.AddPath(win, cl::ptClip, true);
    cl::PolyTree tree;
    c.Execute(cl::ctIntersection, tree, cl::pftNonZero, cl::pftNonZero);
    cl::Paths inside;
    if (area) cl::ClosedPathsFromPolyTree(tree, inside);
    else cl::OpenPathsFromPolyTree(tree, inside);
    for (const auto& stretch : inside) {
      if (stretch.size() < 2) continue;
      DrawnPath part = d;
      part.points = toFlat(stretch);
      part.closed = area;
      kept.push_back(std::move(part));
    }
  }
  paths = std::move(kept);
}

}  // namespace orva
