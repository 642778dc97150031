#pragma once
// The one mapping between bed millimetres (y up, origin front-left) and
// screen points (y down), shared by the canvas painter, its gestures and the
// design screen, and the geometry functions that read shapes of the view.

#include <array>
#include <optional>

#include <QPointF>
#include <QSizeF>

#include "json.h"

// A rectangle in bed millimetres: left/right the smallest/greatest x,
// top/bottom the smallest/greatest y (so "top" is the front edge on the bed).
struct BedRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const BedRect&) const = default;
};

class BedViewport {
 public:
  static constexpr double kMinScale = 0.2;
  static constexpr double kMaxScale = 80;
  static constexpr double kFitMargin = 24;  // points on each side of a fitted bed

  double scale = 1;        // screen points per millimetre
  QPointF offset{0, 0};    // screen place of the bed's back-left corner
  double bedHeight = 400;  // mm, turns the y axis over

  QPointF toScreen(QPointF bed) const;
  QPointF toBed(QPointF screen) const;
  // Keeps the bed point under `focal` where it is.
  void zoom(QPointF focal, double factor);
  // Centres the whole bed in the view; does nothing for empty sizes.
  void fit(QSizeF bed, QSizeF view);
};

std::array<QPointF, 4> rectCorners(const BedRect& r);
BedRect boundsOf(const Json& shape);
std::array<QPointF, 4> cornersOf(const Json& shape);
QPointF applyT(const Json& t, QPointF p);
Json placementOf(const Json& shape);
Json scaledAbout(const Json& placement, QPointF p, double k);
// One corner (0 lower-left, 1 lower-right, 2 upper-right, 3 upper-left)
// dragged to `to`; the opposite corner stays. Sides never go below 0.5 mm.
Json resized(const Json& placement, int corner, QPointF to, bool keepProportions);
