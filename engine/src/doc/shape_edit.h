#pragma once
// Small building blocks shared by the design editor's commands: reading a
// placement, rebuilding a shape with a new placement or new lines, finding
// the selected shapes and the units (groups or lone shapes) they form.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document.h"

namespace orva {

// Shape id → index in drawing order, for commands that look up many ids.
// Holds views into the document's ids: valid while that document is unchanged.
class ShapeIndex {
 public:
  explicit ShapeIndex(const Document& doc);
  int find(std::string_view id) const;  // -1 when absent

 private:
  std::unordered_map<std::string_view, int> map_;
};

// Reads {"x", "y", "width", "height", "rotation"?}; a missing rotation keeps
// `base`'s. Refuses sizes below zero and sizes of zero on an axis that has
// extent in the shape's own box (the shape would vanish).
Placement placementFromJson(const Json& j, const Shape& base);

// The same shape (same revision, same lines) in another place.
ShapePtr withPlacement(const ShapePtr& shape, const Placement& placement);
ShapePtr moved(const ShapePtr& shape, double dx, double dy);
// Turned by `degrees` counter-clockwise about `centre` (bed millimetres).
ShapePtr rotatedAbout(const ShapePtr& shape, Point centre, double degrees, bool turnShape);
// A copy with a fresh id and revision, placed `dx`, `dy` away.
ShapePtr copied(Document& doc, const ShapePtr& shape, const std::string& group, double dx, double dy);

// The lines of `shape` mapped to the bed.
std::vector<Polyline> bedLines(const Shape& shape);
// A new shape made from lines in bed millimetres: its box becomes its placement.
Shape shapeFromBedLines(Document& doc, std::vector<Polyline> lines, const std::string& kind, const std::string& name);

// The layer a shape is counted on first: its first line's layer, else a picture's layer.
std::string firstLayer(const Shape& shape);

// Indices of the selected shapes, in the order they were picked.
std::vector<int> selectedIndices(const Document& doc);
// Refuses with `sentence` when nothing is selected; returns selectedIndices.
std::vector<int> requireSelection(const Document& doc, const char* sentence);

// The ids to pick when the user picks `id`: the shape, then the other
// members of its group in drawing order.
std::vector<std::string> pickUnit(const Document& doc, const std::string& id);

// The selection split into units that move as one: each group, each lone
// shape; in the order their first member was picked.
std::vector<std::vector<int>> selectedUnits(const Document& doc);
Bounds unitBounds(const Document& doc, const std::vector<int>& unit);

// Replaces the selection with `ids` and makes the first one's layer current.
void selectShapes(Document& doc, std::vector<std::string> ids);

}  // namespace orva
