/*
 * Converts points between bed and screen, reads shape geometry from JSON, and computes the
 * placements that scaling or dragging a corner gives. A placement's x and y are the lower-left
 * corner of the box before rotation, and the rotation turns it about its centre, so both placement
 * functions work through the centre. They change a copy, keeping other keys such as the rotation.
 */
#include "bed_viewport.h"

#include <algorithm>
#include <cmath>

#include "view_access.h"

namespace {
constexpr double kMinSide = 0.5;  // mm: a drag across the anchor never mirrors a shape
}  // namespace

QPointF BedViewport::toScreen(QPointF b) const {
  return {offset.x() + b.x() * scale, offset.y() + (bedHeight - b.y()) * scale};
}

QPointF BedViewport::toBed(QPointF s) const {
  return {(s.x() - offset.x()) / scale, bedHeight - (s.y() - offset.y()) / scale};
}

// The ratio uses the clamped scale, so at a limit the offset stays put too. With scale 2, offset x
// 100, focal x 300 and factor 2, the offset becomes 300 - 200 * 2 = -100, and bed x 100 still
// lands on 300.
void BedViewport::zoom(QPointF focal, double factor) {
  const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
  offset = focal - (focal - offset) * (next / scale);
  scale = next;
}

void BedViewport::fit(QSizeF bed, QSizeF view) {
  const double w = bed.width(), h = bed.height(), W = view.width(), H = view.height();
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  bedHeight = h;
  // The tighter side decides: a 400 x 400 bed in an 848 x 648 view gets min(2, 1.5) = 1.5. The
  // floor also covers a view smaller than its margins, where the ratio would be zero or negative.
  scale = std::max(std::min((W - 2 * kFitMargin) / w, (H - 2 * kFitMargin) / h), kMinScale);
  offset = QPointF((W - w * scale) / 2, (H - h * scale) / 2);
}

std::array<QPointF, 4> rectCorners(const BedRect& r) {
  return {QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom), QPointF(r.left, r.bottom)};
}

BedRect boundsOf(const Json& shape) {
  const Json& b = shape.at("bounds");
  const double x = num(b.at(0)), y = num(b.at(1));
  return {x, y, x + num(b.at(2)), y + num(b.at(3))};
}

// The six numbers run column by column, the shift last: {0, 1, -1, 0, 10, 0} takes (5, 0) to (10,
// 5).
QPointF applyT(const Json& t, QPointF p) {
  return {num(t.at(0)) * p.x() + num(t.at(2)) * p.y() + num(t.at(4)),
          num(t.at(1)) * p.x() + num(t.at(3)) * p.y() + num(t.at(5))};
}

std::array<QPointF, 4> cornersOf(const Json& shape) {
  const Json& size = shape.at("localSize");
  const double w = num(size.at(0)), h = num(size.at(1));
  const Json& t = shape.at("transform");
  return {applyT(t, {0, 0}), applyT(t, {w, 0}), applyT(t, {w, h}), applyT(t, {0, h})};
}

Json placementOf(const Json& shape) {
  Json out = Json::object();
  for (auto it = shape.at("placement").begin(); it != shape.at("placement").end(); ++it)
    out[it.key()] = num(it.value());
  return out;
}

Json scaledAbout(const Json& placement, QPointF p, double k) {
  Json out = placement;
  const double x = numberOf(placement, "x"), y = numberOf(placement, "y");
  const double w = numberOf(placement, "width"), h = numberOf(placement, "height");
  out["width"] = w * k;
  out["height"] = h * k;
  out["x"] = p.x() + (x + w / 2 - p.x()) * k - w * k / 2;
  out["y"] = p.y() + (y + h / 2 - p.y()) * k - h * k / 2;
  return out;
}

Json resized(const Json& placement, int corner, QPointF to, bool keepProportions) {
  const double x = numberOf(placement, "x"), y = numberOf(placement, "y");
  const double w = numberOf(placement, "width"), h = numberOf(placement, "height");
  const double theta = numberOf(placement, "rotation") * M_PI / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  auto R = [&](double vx, double vy) { return QPointF(vx * c - vy * s, vx * s + vy * c); };
  const double sx = (corner == 1 || corner == 2) ? 1 : -1;
  const double sy = (corner == 2 || corner == 3) ? 1 : -1;
  const QPointF anchor = QPointF(x + w / 2, y + h / 2) + R(-sx * w / 2, -sy * h / 2);
  const QPointF d = to - anchor;
  // Turns the drag back into the shape's own axes, so width and height are measured along its
  // sides even when it is rotated.
  const double ex = d.x() * c + d.y() * s, ey = -d.x() * s + d.y() * c;
  double u = std::max(sx * ex, kMinSide), v = std::max(sy * ey, kMinSide);
  if (keepProportions && w > 0 && h > 0) {
    // The larger ratio wins: a 20 x 10 shape dragged to 30 x 10 becomes 30 x 15.
    const double k = std::max(u / w, v / h);
    u = std::max(w * k, kMinSide);
    v = std::max(h * k, kMinSide);
  }
  // Resizing moves the centre of rotation, so it is found again from the fixed anchor before x and
  // y are derived.
  const QPointF centre = anchor + R(sx * u / 2, sy * v / 2);
  Json out = placement;
  out["width"] = u;
  out["height"] = v;
  out["x"] = centre.x() - u / 2;
  out["y"] = centre.y() - v / 2;
  return out;
}
