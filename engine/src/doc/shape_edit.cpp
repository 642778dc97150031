/*
 * Rebuilds shapes for the editing commands and works out which shapes a selection names. An edit
 * copies the shape behind the pointer, changes the copy and passes it through finish, which
 * derives the transform, box and view text anew, so whoever holds the old pointer sees no change.
 * shapeFromBedLines is the exception: it returns a plain Shape that its caller must still finish.
 * The selection is kept as ids. The helpers turn these into indices into doc.shapes, which hold
 * until that list is reordered or shortened.
 */
#include "shape_edit.h"

#include <algorithm>
#include <cmath>

#include "command_table.h"

namespace orva {

ShapeIndex::ShapeIndex(const Document& doc) {
  map_.reserve(doc.shapes.size() * 2);
  // emplace keeps the first entry of an id, so a repeated id resolves to the same index as in
  // Document::shapeIndex.
  for (size_t i = 0; i < doc.shapes.size(); ++i) map_.emplace(doc.shapes[i]->id, static_cast<int>(i));
}

int ShapeIndex::find(std::string_view id) const {
  auto it = map_.find(id);
  return it == map_.end() ? -1 : it->second;
}

Placement placementFromJson(const Json& j, const Shape& base) {
  if (!j.is_object()) throw CommandError("A placement must be an object with x, y, width, height and rotation.");
  Placement p;
  p.x = arg::number(j, "x");
  p.y = arg::number(j, "y");
  p.width = arg::number(j, "width");
  p.height = arg::number(j, "height");
  p.rotation = arg::numberOr(j, "rotation", base.placement.rotation);
  const double lw = base.geometry ? base.geometry->width : 0, lh = base.geometry ? base.geometry->height : 0;
  if (p.width < 0 || p.height < 0) throw CommandError("A shape's width and height can't be below zero.");
  if ((p.width == 0 && lw > 0) || (p.height == 0 && lh > 0))
    throw CommandError("A shape's width and height must be above zero.");
  return p;
}

ShapePtr withPlacement(const ShapePtr& shape, const Placement& placement) {
  Shape s = *shape;
  s.placement = placement;
  return finish(std::move(s));
}

ShapePtr moved(const ShapePtr& shape, double dx, double dy) {
  Placement p = shape->placement;
  p.x += dx;
  p.y += dy;
  return withPlacement(shape, p);
}

ShapePtr rotatedAbout(const ShapePtr& shape, Point centre, double degrees, bool turnShape) {
  Placement p = shape->placement;
  const double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  // Turns the middle of the box, then steps back to its corner. For a box at (10, 0) sized 4 by 2,
  // turned 90 degrees about (0, 0), the middle goes from (12, 1) to (-1, 12) and the corner to
  // (-3, 11).
  const double cx = p.x + p.width / 2 - centre.x, cy = p.y + p.height / 2 - centre.y;
  const double nx = centre.x + cx * c - cy * s, ny = centre.y + cx * s + cy * c;
  p.x = nx - p.width / 2;
  p.y = ny - p.height / 2;
  if (turnShape) {
    // fmod keeps the sign: 350 + 20 gives 10, while -350 - 20 gives -10. Without turnShape the
    // shape travels round the centre but keeps its own angle.
    p.rotation = std::fmod(p.rotation + degrees, 360.0);
    if (std::abs(p.rotation) < 1e-9) p.rotation = 0;
  }
  return withPlacement(shape, p);
}

ShapePtr copied(Document& doc, const ShapePtr& shape, const std::string& group, double dx, double dy) {
  Shape s = *shape;
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  // The given group replaces the original's, and an empty one leaves the copy ungrouped. The
  // caller adds the copy to the document.
  s.group = group;
  s.placement.x += dx;
  s.placement.y += dy;
  return finish(std::move(s));
}

std::vector<Polyline> bedLines(const Shape& shape) {
  std::vector<Polyline> out;
  if (!shape.geometry) return out;
  out.reserve(shape.geometry->lines.size());
  for (const auto& l : shape.geometry->lines) {
    Polyline p = l;
    for (size_t i = 0; i + 1 < p.points.size(); i += 2) {
      // Uses the transform that finish stored, so the shape must be a finished one.
      Point q = transformPoint(shape.transform, {p.points[i], p.points[i + 1]});
      p.points[i] = q.x;
      p.points[i + 1] = q.y;
    }
    out.push_back(std::move(p));
  }
  return out;
}

Shape shapeFromBedLines(Document& doc, std::vector<Polyline> lines, const std::string& kind, const std::string& name) {
  Shape s;
  Point origin;
  // Lines spanning x 20 to 50 and y 5 to 15 become a 30 by 10 geometry placed at (20, 5). Local
  // and placed size are equal, so the transform is a pure shift.
  s.geometry = makeGeometry(std::move(lines), &origin);
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  s.kind = kind;
  s.name = name;
  s.placement = {origin.x, origin.y, s.geometry->width, s.geometry->height, 0};
  return s;
}

std::string firstLayer(const Shape& shape) {
  if (!shape.layers.empty()) return shape.layers.front();
  return shape.layer;
}

std::vector<int> selectedIndices(const Document& doc) {
  std::vector<int> out;
  out.reserve(doc.selection.size());
  // For a few ids plain scans do; beyond four, one index replaces a scan per id. Both ways skip
  // ids that match no shape.
  if (doc.selection.size() <= 4) {
    for (const auto& id : doc.selection)
      if (int i = doc.shapeIndex(id); i >= 0) out.push_back(i);
    return out;
  }
  ShapeIndex index(doc);
  for (const auto& id : doc.selection)
    if (int i = index.find(id); i >= 0) out.push_back(i);
  return out;
}

std::vector<int> requireSelection(const Document& doc, const char* sentence) {
  std::vector<int> out = selectedIndices(doc);
  if (out.empty()) throw CommandError(sentence);
  return out;
}

std::vector<std::string> pickUnit(const Document& doc, const std::string& id) {
  std::vector<std::string> out{id};
  ShapePtr s = doc.shape(id);
  if (!s || s->group.empty()) return out;
  for (const auto& other : doc.shapes)
    if (other->group == s->group && other->id != id) out.push_back(other->id);
  return out;
}

std::vector<std::vector<int>> selectedUnits(const Document& doc) {
  std::vector<std::vector<int>> units;
  std::unordered_map<std::string, size_t> byGroup;
  for (int i : selectedIndices(doc)) {
    const std::string& g = doc.shapes[i]->group;
    if (g.empty()) {
      units.push_back({i});
      continue;
    }
    // The map remembers the position the new unit is about to take. Picking a (G1), b (no group),
    // c (G1) gives {a, c}, {b}.
    auto [it, fresh] = byGroup.emplace(g, units.size());
    if (fresh) units.emplace_back();
    units[it->second].push_back(i);
  }
  return units;
}

Bounds unitBounds(const Document& doc, const std::vector<int>& unit) {
  Bounds b;
  for (int i : unit) b.add(doc.shapes[i]->bounds);
  return b;
}

void selectShapes(Document& doc, std::vector<std::string> ids) {
  doc.selection = std::move(ids);
  if (doc.selection.empty()) return;
  ShapePtr s = doc.shape(doc.selection.front());
  if (!s) return;
  // The current layer stays as it was when the shape names no layer or one the document lacks.
  std::string layer = firstLayer(*s);
  if (!layer.empty() && doc.layer(layer)) doc.currentLayer = layer;
}

}  // namespace orva
