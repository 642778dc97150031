/*
 * Turns a found material's outline into a box and maps the selected shapes onto it. materialFrom
 * checks the JSON point by point and reduces it to an OrientedBox, which fitted then takes as its
 * target. For a fit, the selection's points are gathered and boxed the same way, five quarter-turn
 * candidates are compared, and the winning turn and scale go to each selected shape through
 * placed. Centring skips all of that and shifts the shapes by one offset. Bad input or a selection
 * without size ends in a CommandError before a document is returned.
 */
#include "camera/material_fit.h"

#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "doc/shape_edit.h"
#include "grbl/number_format.h"

namespace orva {

namespace {

constexpr double kLimit = 1e6;  // mm: no bed is this large

// Every point of the selection on the bed: its lines, and a picture's corners.
std::vector<Point> selectionPoints(const Document& d, const std::vector<int>& sel) {
  // Real points are used rather than the shapes' upright bounds, because the box round a tilted
  // design would otherwise come out too large and at the wrong angle.
  std::vector<Point> out;
  for (int i : sel) {
    const Shape& s = *d.shapes[size_t(i)];
    for (const auto& l : bedLines(s))
      for (size_t k = 0; k < l.size(); ++k) out.push_back(l.at(k));
    // A shape without lines still has to count, so its untransformed width by height rectangle
    // stands in for it. With no geometry at all, the four corners collapse onto the transformed
    // origin.
    if (s.kind == "image" || !s.geometry || s.geometry->lines.empty()) {
      const double w = s.geometry ? s.geometry->width : 0, h = s.geometry ? s.geometry->height : 0;
      for (Point p : {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}})
        out.push_back(transformPoint(s.transform, p));
    }
  }
  return out;
}

// Brings an angle into (-180, 180], so that absolute values can be compared as amounts of turning:
// 270 becomes -90 and -180 becomes 180. fmod leaves less than a full turn either way, so one
// correction is enough.
double normalised(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

// Moves, turns and scales one shape by the map p → to + R(turn)·scale·(p − from).
ShapePtr placed(const ShapePtr& shape, Point from, Point to, double turn, double scale) {
  // The offset of the shape's middle must be taken before width and height are scaled, and x and y
  // are worked back from the mapped middle afterwards. With from (10, 10), to (100, 50), turn 90
  // and scale 2, a middle at (15, 10) has offset (10, 0) and lands at (100, 60).
  Placement p = shape->placement;
  const double r = turn * M_PI / 180, c = std::cos(r), s = std::sin(r);
  const double dx = (p.x + p.width / 2 - from.x) * scale, dy = (p.y + p.height / 2 - from.y) * scale;
  p.width *= scale;
  p.height *= scale;
  const double cx = to.x + dx * c - dy * s, cy = to.y + dx * s + dy * c;
  p.x = cx - p.width / 2;
  p.y = cy - p.height / 2;
  p.rotation = normalised(p.rotation + turn);
  if (std::abs(p.rotation) < 1e-9) p.rotation = 0;
  return withPlacement(shape, p);
}

}  // namespace

OrientedBox MaterialFit::materialFrom(const Json& material) {
  if (!material.is_object()) throw CommandError("\"material\" must be the found material's map.");
  auto it = material.find("outline");
  if (it == material.end() || !it->is_array())
    throw CommandError("The material has no outline: find the material again.");
  std::vector<Point> pts;
  for (const Json& p : *it) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
      throw CommandError("The material's outline must be a list of [x, y] points.");
    const Point q{p[0].get<double>(), p[1].get<double>()};
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::abs(q.x) > kLimit || std::abs(q.y) > kLimit)
      throw CommandError("The material's outline holds a point that is not a finite position on the bed.");
    pts.push_back(q);
  }
  if (pts.size() < 3) throw CommandError("The material's outline needs at least three points.");
  const OrientedBox box = OrientedBox::around(pts);
  // Points on one line give a box with no breadth. The negated test also refuses a NaN, which a
  // plain "<=" would let through.
  if (!(box.breadth > 0.1)) throw CommandError("The material's outline encloses no area.");
  return box;
}

Document MaterialFit::fitted(const Document& doc, const OrientedBox& m, double margin, bool centreOnly) {
  Document d = doc;
  const std::vector<int> sel = requireSelection(d, "Select what to place on the material first.");
  if (centreOnly) {
    // The middle is that of the joint upright bounds, not of the tight box used for fitting, and
    // the margin plays no part here.
    Bounds b;
    for (int i : sel) b.add(d.shapes[size_t(i)]->bounds);
    const double dx = m.centre.x - (b.x + b.width / 2), dy = m.centre.y - (b.y + b.height / 2);
    for (int i : sel) d.shapes[size_t(i)] = moved(d.shapes[size_t(i)], dx, dy);
    return d;
  }
  // The margin comes off both ends: a 300 by 200 board with margin 10 leaves 280 by 180.
  const double roomL = m.length - 2 * margin, roomB = m.breadth - 2 * margin;
  if (!(roomL > 0 && roomB > 0))
    throw CommandError("A margin of " + grbl::fmt(margin) + " mm leaves no room on this material.");
  const OrientedBox s = OrientedBox::around(selectionPoints(d, sel));
  if (!(s.length > 1e-9)) throw CommandError("The selection has no size to fit.");
  // Long side along the long side, or across it when that fits larger (a
  // long thin design on a nearly square board fits either way).
  auto scaleFor = [&](bool across) {
    const double l = across ? roomB : roomL, b = across ? roomL : roomB;
    // The tighter side decides: 40 by 10 in a room of 100 by 50 gives min(2.5, 5) = 2.5. A
    // straight line has no breadth to divide by, so its length alone counts.
    return s.breadth > 1e-9 ? std::min(l / s.length, b / s.breadth) : l / s.length;
  };
  double bestScale = 0, bestTurn = 0;
  for (int k = -2; k <= 2; ++k) {
    // Even k lays long side on long side, odd k across. For a board at 80 and a selection at -80,
    // k = 0 would turn by 160, while k = -2 gives -20 at the same scale and wins.
    const double turn = normalised(m.angle - s.angle + 90.0 * k);
    const double scale = scaleFor(k % 2 != 0);
    // The relative tolerance keeps rounding noise from passing as a larger fit, so that equal
    // scales are settled by the smaller turn.
    const bool better = scale > bestScale * (1 + 1e-9);
    const bool asGood = scale >= bestScale * (1 - 1e-9);
    if (better || (asGood && std::abs(turn) < std::abs(bestTurn) - 1e-9)) {
      bestScale = scale;
      bestTurn = turn;
    }
  }
  // One shared map for all selected shapes keeps their arrangement to each other.
  for (int i : sel) d.shapes[size_t(i)] = placed(d.shapes[size_t(i)], s.centre, m.centre, bestTurn, bestScale);
  return d;
}

}  // namespace orva
