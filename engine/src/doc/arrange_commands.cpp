// Arranging several shapes: groups, alignment, even spacing, and the factor
// of a uniform corner drag. A group moves as one unit everywhere here, so
// aligning a group never pulls its members apart.
#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// A corner drag never shrinks the box below this on its shorter side.
constexpr double kMinCornerSide = 0.5;  // mm

// Works on a copy of the document and hands it over only at the end, so an error on the way leaves
// the engine's design as it was. A shape that already belongs to a group has that name
// overwritten: groups do not nest.
Reply group(const Json& req, EngineState& st) {
  Document d = st.doc();
  std::vector<int> sel = selectedIndices(d);
  if (sel.size() < 2) throw CommandError("Pick two or more shapes to group them.");
  const std::string g = d.newId("G");
  for (int i : sel) {
    // The copied document holds the same shape pointers as the engine's, so a shape is copied,
    // changed and put back as a new one rather than edited in place.
    Shape s = *d.shapes[i];
    s.group = g;
    d.shapes[i] = finish(std::move(s));
  }
  st.apply(std::move(d));
  return editReply(st, req);
}

// Clears the group name of the selected shapes that carry one and skips the rest. A selection with
// no grouped shape ends in an error before anything is applied.
Reply ungroup(const Json& req, EngineState& st) {
  Document d = st.doc();
  bool any = false;
  for (int i : requireSelection(d, "Pick a group to ungroup it.")) {
    if (d.shapes[i]->group.empty()) continue;
    Shape s = *d.shapes[i];
    s.group.clear();
    d.shapes[i] = finish(std::move(s));
    any = true;
  }
  if (!any) throw CommandError("The selection holds no group to ungroup.");
  st.apply(std::move(d));
  return editReply(st, req);
}

// Shifts the members of one unit by the same amount, which keeps their places relative to each
// other. With a shift of exactly zero the shape pointers stay as they are.
void moveUnit(Document& d, const std::vector<int>& unit, double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  for (int i : unit) d.shapes[i] = moved(d.shapes[i], dx, dy);
}

Reply align(const Json& req, EngineState& st) {
  Document d = st.doc();
  const std::string edge = arg::text(req, "edge");
  const bool toBed = arg::flagOr(req, "toBed", false);
  static const char* kEdges[] = {"left", "centreX", "right", "top", "centreY", "bottom"};
  // Checked first because a word that matches none of the tests further down would leave both
  // shifts at zero and pass for a finished alignment.
  if (std::find_if(std::begin(kEdges), std::end(kEdges), [&](const char* e) { return edge == e; }) == std::end(kEdges))
    throw CommandError("\"edge\" must be \"left\", \"centreX\", \"right\", \"top\", \"centreY\" or \"bottom\".");
  // Called for its check alone; the bed case has no count test of its own.
  requireSelection(d, "Pick the shapes to align.");
  std::vector<std::vector<int>> units = selectedUnits(d);
  Bounds ref;
  if (toBed) {
    ref = Bounds{0, 0, d.bed.width, d.bed.height, false};
  } else {
    if (units.size() < 2) throw CommandError("Pick two or more shapes to align them to each other.");
    // The reference is the box round all units, taken before the first one moves, so they all line
    // up with the same edges.
    for (const auto& u : units) ref.add(unitBounds(d, u));
  }
  bool changed = false;
  for (const auto& u : units) {
    Bounds b = unitBounds(d, u);
    double dx = 0, dy = 0;
    if (edge == "left") dx = ref.x - b.x;
    // With a reference from x 10, 100 wide, the centre is 60; a unit at x 30, 20 wide, has its
    // centre at 40 and moves by 20.
    if (edge == "centreX") dx = (ref.x + ref.width / 2) - (b.x + b.width / 2);
    if (edge == "right") dx = ref.right() - b.right();
    if (edge == "top") dy = ref.top() - b.top();  // the back edge: the largest y
    if (edge == "centreY") dy = (ref.y + ref.height / 2) - (b.y + b.height / 2);
    if (edge == "bottom") dy = ref.y - b.y;
    if (dx != 0 || dy != 0) changed = true;
    moveUnit(d, u, dx, dy);
  }
  // Units that already line up cause no new document state, only a reply.
  if (changed) st.apply(std::move(d));
  return editReply(st, req);
}

// Spaces the shapes so the gaps between neighbours are equal; the two outer
// ones stay where they are.
Reply distribute(const Json& req, EngineState& st) {
  Document d = st.doc();
  const bool across = arg::flag(req, "horizontally");
  std::vector<std::vector<int>> units = selectedUnits(d);
  if (units.size() < 3) throw CommandError("Pick three or more shapes to space them out.");
  // One unit with its near edge and its extent along the chosen axis, so that the spacing below
  // need not care which axis it is.
  struct Item {
    std::vector<int> unit;
    Bounds b;
    double lo, size;
  };
  std::vector<Item> items;
  for (auto& u : units) {
    Bounds b = unitBounds(d, u);
    items.push_back({u, b, across ? b.x : b.y, across ? b.width : b.height});
  }
  // Neighbours are judged by their centres, not their edges; units with equal centres keep the
  // order they came in.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.lo + a.size / 2 < b.lo + b.size / 2; });
  double start = items.front().lo, end = items.back().lo + items.back().size, total = 0;
  for (const auto& it : items) total += it.size;
  // Units of 10, 20 and 10 mm starting at 0, 15 and 60 span 70 and fill 40, which leaves two gaps
  // of 15; the middle one moves to 25. The gap is negative when the units are together longer than
  // the span, and they then overlap evenly.
  const double gap = (end - start - total) / double(items.size() - 1);
  double at = start;
  for (auto& it : items) {
    double shift = at - it.lo;
    // The last unit's computed place can differ from its real one by a rounding error; the
    // threshold keeps that from counting as a move.
    if (std::abs(shift) > 1e-12) moveUnit(d, it.unit, across ? shift : 0, across ? 0 : shift);
    at += it.size + gap;
  }
  st.apply(std::move(d));
  return editReply(st, req);
}

Point pointArg(const Json& req, const char* key) {
  const Json& p = arg::list(req, key);
  if (p.size() != 2 || !p[0].is_number() || !p[1].is_number())
    throw CommandError(std::string("\"") + key + "\" must be a pair of numbers [x, y].");
  Point q{p[0].get<double>(), p[1].get<double>()};
  if (!std::isfinite(q.x) || !std::isfinite(q.y))
    throw CommandError(std::string("\"") + key + "\" must be a pair of finite numbers.");
  return q;
}

// The uniform scale of a box whose corner is dragged to `to`: the opposite
// corner stays, and the factor follows the pointer along the box's diagonal.
Reply cornerScale(const Json& req, EngineState&) {
  const Json& box = arg::list(req, "box");
  if (box.size() != 4 || !std::all_of(box.begin(), box.end(), [](const Json& v) { return v.is_number(); }))
    throw CommandError("\"box\" must be four numbers [x, y, width, height].");
  const double x = box[0].get<double>(), y = box[1].get<double>(), w = box[2].get<double>(), h = box[3].get<double>();
  // Written as a negated test so that NaN, which fails every comparison, is refused too.
  if (!(w > 0 && h > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
    throw CommandError("The box must have a width and a height above zero.");
  const int64_t corner = arg::integer(req, "corner");
  if (corner < 0 || corner > 3) throw CommandError("\"corner\" must be 0, 1, 2 or 3.");
  const Point to = pointArg(req, "to");
  // Corners count from (x, y): 1 is at x + w, 2 is opposite corner 0, and 3 is at y + h. The signs
  // point from the fixed corner to the dragged one.
  const double sx = (corner == 1 || corner == 2) ? 1 : -1, sy = (corner == 2 || corner == 3) ? 1 : -1;
  const Point anchor{sx > 0 ? x : x + w, sy > 0 ? y : y + h};
  const double dx = sx * w, dy = sy * h;  // anchor → dragged corner
  const double vx = to.x - anchor.x, vy = to.y - anchor.y;
  // Projects the pointer onto the diagonal. For a 40 by 30 box at the origin with corner 2 dragged
  // to (80, 60), this is (3200 + 1800) / 2500 = 2.
  double k = (vx * dx + vy * dy) / (dx * dx + dy * dy);
  // A pointer dragged past the anchor gives a negative factor; the lower limit replaces it, so the
  // box never flips over.
  k = std::max(k, kMinCornerSide / std::min(w, h));
  return Json{{"factor", k}, {"anchor", {anchor.x, anchor.y}}};
}

// Constructed when the program starts. The pure command's handler makes no use of the engine state
// it is given.
const CommandRegistrar registrar{
    {"group", Access::Document, group},         {"ungroup", Access::Document, ungroup},
    {"align", Access::Document, align},         {"distribute", Access::Document, distribute},
    {"cornerScale", Access::Pure, cornerScale},
};

}  // namespace
}  // namespace orva
