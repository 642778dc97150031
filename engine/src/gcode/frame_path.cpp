/*
 * Works out the area a design will burn and writes the G-code that traces it on the machine.
 * frameOutline gathers the burned points in design coordinates, then shifts the box and the hull
 * together when the job starts at the laser. frameLines takes a path from its caller, clips it to
 * the bed, drops repeated points and writes a closed trace. It applies no shift of its own, so the
 * path must already be in its final place.
 */
#include "gcode/frame_path.h"

#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "design_view.h"
#include "gcode/convex_hull.h"
#include "grbl/number_format.h"

namespace orva {

namespace {

constexpr size_t kMaxLineLength = 79;

bool layerBurns(const Document& doc, const std::string& id) {
  const Layer* l = doc.layer(id);
  return l && l->output;
}

// An unrecognised anchor name falls through to the centre.
Point anchorPoint(const Bounds& b, const std::string& anchor) {
  const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  // "top" is the back of the bed: the larger y.
  if (anchor == "topLeft") return {b.x, b.top()};
  if (anchor == "top") return {cx, b.top()};
  if (anchor == "topRight") return {b.right(), b.top()};
  if (anchor == "left") return {b.x, cy};
  if (anchor == "right") return {b.right(), cy};
  if (anchor == "bottomLeft") return {b.x, b.y};
  if (anchor == "bottom") return {cx, b.y};
  if (anchor == "bottomRight") return {b.right(), b.y};
  return {cx, cy};
}

// Sutherland–Hodgman against one edge of the bed.
template <class Inside, class Cut>
std::vector<Point> clipEdge(const std::vector<Point>& in, Inside inside, Cut cut) {
  std::vector<Point> out;
  for (size_t i = 0; i < in.size(); ++i) {
    Point a = in[i], b = in[(i + 1) % in.size()];
    bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    // An edge that crosses the border adds the crossing point; b itself is added on the next turn
    // if it is inside. cut runs only when the ends lie on different sides, so its division never
    // meets a zero difference.
    if (ia != ib) out.push_back(cut(a, b));
  }
  return out;
}

std::vector<Point> clipToBed(const std::vector<Point>& path, const Bounds& bed) {
  const double x0 = bed.x, y0 = bed.y, x1 = bed.right(), y1 = bed.top();
  auto atX = [](Point a, Point b, double x) {
    // For a cut at x = 100 from (50, 50) to (150, 70), t is 0.5 and the point is (100, 60).
    double t = (x - a.x) / (b.x - a.x);
    return Point{x, a.y + t * (b.y - a.y)};
  };
  auto atY = [](Point a, Point b, double y) {
    double t = (y - a.y) / (b.y - a.y);
    return Point{a.x + t * (b.x - a.x), y};
  };
  std::vector<Point> p = path;
  if (p.size() >= 3) {
    p = clipEdge(
        p, [&](Point q) { return q.x >= x0; }, [&](Point a, Point b) { return atX(a, b, x0); });
    if (!p.empty())
      p = clipEdge(
          p, [&](Point q) { return q.x <= x1; }, [&](Point a, Point b) { return atX(a, b, x1); });
    if (!p.empty())
      p = clipEdge(
          p, [&](Point q) { return q.y >= y0; }, [&](Point a, Point b) { return atY(a, b, y0); });
    if (!p.empty())
      p = clipEdge(
          p, [&](Point q) { return q.y <= y1; }, [&](Point a, Point b) { return atY(a, b, y1); });
  }
  // A path that misses the bed, or is only a point or a line, is held
  // against the bed's edge point by point.
  if (p.size() < 3) {
    p = path;
    for (Point& q : p) q = {std::clamp(q.x, x0, x1), std::clamp(q.y, y0, y1)};
  }
  return p;
}

void add(std::vector<std::string>& lines, std::string line) {
  if (line.size() > kMaxLineLength)
    throw CommandError("The frame lies too far away: its G-code lines would be longer than GRBL accepts.");
  lines.push_back(std::move(line));
}

std::string move(const char* word, Point p) {
  std::string s = word;
  s += 'X';
  grbl::appendFmt(s, p.x);
  s += 'Y';
  grbl::appendFmt(s, p.y);
  return s;
}

}  // namespace

FrameOutline frameOutline(const Document& doc, const std::optional<Point>& laserPosition) {
  FrameOutline out;
  Bounds box = burnBounds(doc);
  if (box.empty) return out;
  Point shift{0, 0};
  if (doc.origin.mode == "laserPosition") {
    if (!laserPosition) return out;
    Point anchor = anchorPoint(box, doc.origin.anchor);
    // With the anchor at (10, 0) and the laser at (50, 40), everything moves by (40, 40).
    shift = {laserPosition->x - anchor.x, laserPosition->y - anchor.y};
  }
  HullCollector hull;
  for (const ShapePtr& s : doc.shapes) {
    if (s->geometry)
      for (const Polyline& line : s->geometry->lines) {
        // The layer is checked per line, since one shape can hold lines of several layers.
        if (!layerBurns(doc, line.layer)) continue;
        for (size_t i = 0; i < line.size(); ++i) hull.add(transformPoint(s->transform, line.at(i)));
      }
    if (s->picture && layerBurns(doc, s->layer) && s->geometry) {
      const double w = s->geometry->width, h = s->geometry->height;
      // The corners go through the transform one by one, so a rotated picture keeps its true
      // outline.
      for (Point c : {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}}) hull.add(transformPoint(s->transform, c));
    }
  }
  box.x += shift.x;
  box.y += shift.y;
  out.box = box;
  for (Point p : hull.hull()) out.outline.push_back({p.x + shift.x, p.y + shift.y});
  return out;
}

std::vector<std::string> frameLines(const FrameRequest& r) {
  std::vector<Point> path = r.bed ? clipToBed(r.path, *r.bed) : r.path;
  // Drop points that repeat the one before (a flat box, a clipped corner).
  std::vector<Point> points;
  for (Point p : path)
    if (points.empty() || std::fabs(p.x - points.back().x) > 1e-9 || std::fabs(p.y - points.back().y) > 1e-9)
      points.push_back(p);
  // The trace closes itself, so a last point equal to the first would add a move of no length.
  while (points.size() > 1 && std::fabs(points.back().x - points.front().x) <= 1e-9 &&
         std::fabs(points.back().y - points.front().y) <= 1e-9)
    points.pop_back();

  std::vector<std::string> lines;
  add(lines, "G21");
  add(lines, "G90");
  add(lines, "M5");
  if (!points.empty()) {
    add(lines, move("G0", points.front()));
    const bool lit = r.power > 0;
    if (lit) {
      std::string on = "M4S";
      grbl::appendFmt(on, r.power * r.maxS);
      add(lines, on);
    }
    std::string feed = "F";
    grbl::appendFmt(feed, r.feed);
    for (size_t i = 1; i <= points.size(); ++i) {
      // The index wraps to 0 on the last turn: four points give moves to 1, 2, 3 and back to 0.
      std::string line = move("G1", points[i % points.size()]);
      // F is modal, so the first G1 sets it for the rest.
      if (i == 1) line += feed;
      if (points.size() > 1) add(lines, line);
    }
    if (lit) add(lines, "M5");
  }
  // Only the path is held to the bed; this point is written as given.
  if (r.returnTo) add(lines, move("G0", *r.returnTo));
  return lines;
}

}  // namespace orva
