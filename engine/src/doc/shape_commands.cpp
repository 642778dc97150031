// Editing shapes as the canvas and the shape section do: moving and sizing,
// changing layer, deleting, duplicating and drawing freehand strokes.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// Where a duplicate lands: a little right of and in front of its original
// (down-right on screen), so it is seen at once and can be dragged away.
constexpr double kDuplicateOffset = 10;  // mm
// A freehand stroke keeps the detail the user could see: points closer than
// this many screen points to the simplified line are dropped.
constexpr double kStrokeTolerance = 0.5;  // screen points
// A stroke whose end lands this near its start closed a loop.
constexpr double kCloseSnap = 3;  // screen points

bool samePlacement(const Placement& a, const Placement& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.rotation == b.rotation;
}

Reply setPlacements(const Json& req, EngineState& st) {
  const Json& placements = arg::object(req, "placements");
  const bool live = arg::flagOr(req, "live", false);
  Document d = st.doc();
  bool changed = false;
  auto put = [&](int i, const Json& pj) {
    Placement p = placementFromJson(pj, *d.shapes[i]);
    if (samePlacement(p, d.shapes[i]->placement)) return;
    d.shapes[i] = withPlacement(d.shapes[i], p);
    changed = true;
  };
  if (placements.size() <= 4) {
    for (auto it = placements.begin(); it != placements.end(); ++it) {
      int i = d.shapeIndex(it.key());
      if (i < 0) throw CommandError("There is no shape \"" + it.key() + "\" in the design.");
      put(i, it.value());
    }
  } else {
    ShapeIndex index(st.doc());
    for (auto it = placements.begin(); it != placements.end(); ++it) {
      int i = index.find(it.key());
      if (i < 0) throw CommandError("There is no shape \"" + it.key() + "\" in the design.");
      put(i, it.value());
    }
  }
  if (changed) st.apply(std::move(d), true, live);
  return editReply(st, req);
}

Reply placement(const Json& req, EngineState& st) {
  Document d = st.doc();
  std::vector<int> sel = requireSelection(d, "Pick a shape to place it by numbers.");
  if (sel.size() != 1) throw CommandError("Pick one shape to place it by numbers.");
  const int i = sel.front();
  Placement p = placementFromJson(arg::object(req, "placement"), *d.shapes[i]);
  if (!samePlacement(p, d.shapes[i]->placement)) {
    d.shapes[i] = withPlacement(d.shapes[i], p);
    st.apply(std::move(d));
  }
  return editReply(st, req);
}

Reply shapeLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  const std::string layer = arg::text(req, "layer");
  if (!d.layer(layer)) throw CommandError("There is no layer \"" + layer + "\" in the design.");
  bool changed = false;
  for (int i : requireSelection(d, "Pick a shape to move it to another layer.")) {
    const ShapePtr& old = d.shapes[i];
    Shape s = *old;
    bool mine = false;
    if (s.geometry) {
      std::vector<Polyline> lines = s.geometry->lines;
      for (auto& l : lines)
        if (l.layer != layer) {
          l.layer = layer;
          mine = true;
        }
      if (mine) s.geometry = makeGeometry(std::move(lines), s.geometry->width, s.geometry->height);
    }
    if (!s.layer.empty() && s.layer != layer) {
      s.layer = layer;
      mine = true;
    }
    if (s.colours.is_array())
      for (auto& c : s.colours)
        if (c.is_object() && c.value("layer", "") != layer) {
          c["layer"] = layer;
          mine = true;
        }
    if (!mine) continue;
    if (s.geometry != old->geometry) s.rev = d.newRev();
    d.shapes[i] = finish(std::move(s));
    changed = true;
  }
  d.currentLayer = layer;
  // Moving shapes onto the layer they are on already is no step to undo.
  st.apply(std::move(d), changed, !changed);
  return editReply(st, req);
}

Reply deleteShapes(const Json& req, EngineState& st) {
  Document d = st.doc();
  std::vector<int> sel = requireSelection(d, "Nothing is selected to delete.");
  std::vector<bool> gone(d.shapes.size(), false);
  for (int i : sel) gone[i] = true;
  std::vector<ShapePtr> kept;
  kept.reserve(d.shapes.size() - sel.size());
  for (size_t i = 0; i < d.shapes.size(); ++i)
    if (!gone[i]) kept.push_back(d.shapes[i]);
  d.shapes = std::move(kept);
  d.selection.clear();
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply duplicate(const Json& req, EngineState& st) {
  Document d = st.doc();
  std::vector<int> sel = requireSelection(d, "Nothing is selected to duplicate.");
  std::vector<int> order = sel;
  std::sort(order.begin(), order.end());
  // Copies of a group form a new group of their own.
  std::unordered_map<std::string, std::string> groups;
  std::unordered_map<int, std::string> copyIds;
  for (int i : order) {
    const ShapePtr& s = d.shapes[i];
    std::string group;
    if (!s->group.empty()) {
      auto [it, fresh] = groups.emplace(s->group, std::string());
      if (fresh) it->second = d.newId("G");
      group = it->second;
    }
    ShapePtr c = copied(d, s, group, kDuplicateOffset, -kDuplicateOffset);
    copyIds[i] = c->id;
    d.shapes.push_back(std::move(c));
  }
  std::vector<std::string> picked;
  for (int i : sel) picked.push_back(copyIds[i]);
  selectShapes(d, std::move(picked));
  st.apply(std::move(d));
  return editReply(st, req);
}

// Ramer–Douglas–Peucker on a flat point list, keeping the end points.
void simplify(const std::vector<Point>& pts, size_t a, size_t b, double tol, std::vector<bool>& keep) {
  if (b <= a + 1) return;
  const Point pa = pts[a], pb = pts[b];
  const double dx = pb.x - pa.x, dy = pb.y - pa.y, len2 = dx * dx + dy * dy;
  double worst = -1;
  size_t at = a;
  for (size_t i = a + 1; i < b; ++i) {
    double ex = pts[i].x - pa.x, ey = pts[i].y - pa.y, dist2;
    if (len2 == 0) {
      dist2 = ex * ex + ey * ey;
    } else {
      double t = std::clamp((ex * dx + ey * dy) / len2, 0.0, 1.0);
      double fx = ex - t * dx, fy = ey - t * dy;
      dist2 = fx * fx + fy * fy;
    }
    if (dist2 > worst) {
      worst = dist2;
      at = i;
    }
  }
  if (worst <= tol * tol) return;
  keep[at] = true;
  simplify(pts, a, at, tol, keep);
  simplify(pts, at, b, tol, keep);
}

Reply stroke(const Json& req, EngineState& st) {
  const Json& list = arg::list(req, "points");
  const double scale = arg::numberOr(req, "scale", 1);
  if (scale <= 0) throw CommandError("\"scale\" must be above zero.");
  std::vector<Point> pts;
  pts.reserve(list.size());
  for (const auto& p : list) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
      throw CommandError("Each point of a stroke must be a pair of numbers [x, y].");
    Point q{p[0].get<double>(), p[1].get<double>()};
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) throw CommandError("A stroke's points must be finite numbers.");
    if (pts.empty() || q.x != pts.back().x || q.y != pts.back().y) pts.push_back(q);
  }
  if (pts.size() < 2) throw CommandError("A stroke needs at least two different points.");
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  simplify(pts, 0, pts.size() - 1, kStrokeTolerance / scale, keep);
  Document d = st.doc();
  Polyline line;
  line.layer = d.currentLayer;
  for (size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) {
      line.points.push_back(pts[i].x);
      line.points.push_back(pts[i].y);
    }
  if (line.size() < 2) throw CommandError("A stroke needs at least two different points.");
  // A stroke that ends where it began is a loop: closed, so it has an inside
  // that can be offset and filled. "Where it began" is as near as a hand
  // lands on a screen, and the loop must be larger than that.
  const size_t n = line.size();
  const double snap = kCloseSnap / scale;
  double reach = 0;
  for (size_t i = 1; i < n; ++i)
    reach = std::max(reach, std::hypot(line.points[2 * i] - line.points[0], line.points[2 * i + 1] - line.points[1]));
  if (n >= 4 && reach > 4 * snap &&
      std::hypot(line.points[2 * n - 2] - line.points[0], line.points[2 * n - 1] - line.points[1]) <= snap) {
    line.points.resize(2 * n - 2);  // the last point stands on the first: "closed" joins them
    line.closed = true;
  }
  Shape s = shapeFromBedLines(d, {std::move(line)}, "stroke", "Stroke");
  const std::string id = s.id;
  d.shapes.push_back(finish(std::move(s)));
  selectShapes(d, {id});
  st.apply(std::move(d));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"setPlacements", Access::Document, setPlacements}, {"placement", Access::Document, placement},
    {"shapeLayer", Access::Document, shapeLayer},       {"delete", Access::Document, deleteShapes},
    {"duplicate", Access::Document, duplicate},         {"stroke", Access::Document, stroke},
};

}  // namespace
}  // namespace orva
