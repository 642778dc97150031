#pragma once
// What lies under the pointer on the canvas: shapes are hit by their whole
// turned box with a margin that stays the same on screen at every zoom, and
// the selection's corners are grabbed more generously from outside the box.
// Inside a box small on screen the corners' grips shrink, so its middle still
// moves it.

#include <array>
#include <optional>
#include <vector>

#include <QPointF>

#include "design/bed_viewport.h"
#include "json.h"

namespace hit {
constexpr double kTolerance = 8;       // screen points
constexpr double kCornerInside = 18;   // screen points, pointer inside the box
constexpr double kCornerOutside = 36;  // screen points, pointer outside it

std::vector<std::string> selection(const Json& view);
// The selected shapes: for each selected id in order, the shapes with that id.
std::vector<const Json*> picked(const Json& view);
std::optional<BedRect> pickedBox(const Json& view);
bool visible(const Json& view, const Json& shape);
bool contains(const Json& shape, QPointF bedPoint, double toleranceMM);
// How far a bed point lies inside the shape's box, in millimetres; 0 on or
// outside its edge.
double edgeDistance(const Json& shape, QPointF bedPoint);
// The shape under a screen point: selected shapes first (last picked first),
// then visible shapes from the top down; but a text put on a shape wins over
// that shape near its edge, where the letters run.
const Json* shapeAt(const Json& view, const BedViewport& viewport, QPointF screenPoint);
std::optional<int> nearestCorner(const std::array<QPointF, 4>& corners, QPointF p);
}  // namespace hit
