#include "import/outline_builder.h"

#include <algorithm>
#include <cmath>

namespace orva {
namespace {

// A single curve never gets more pieces than this: a wildly scaled control
// point must not turn one command into millions of points.
constexpr int kMaxPiecesPerCurve = 4096;

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

OutlineBuilder::OutlineBuilder(const Affine& toMm, PointBudget& budget, double tolerance)
    : toMm_(toMm), budget_(budget), tolerance_(tolerance) {}

void OutlineBuilder::emit(Point mm) {
  // Finite numbers can still overflow on the way (a scale of 1e308): the
  // shape can't be placed, and dropping its points would lose it unseen.
  if (!std::isfinite(mm.x) || !std::isfinite(mm.y)) refuseNotFinite();
  if (!open_.points.empty() && mm.x == lastMm_.x && mm.y == lastMm_.y) return;
  open_.points.push_back(mm.x);
  open_.points.push_back(mm.y);
  lastMm_ = mm;
  budget_.spend(1);
}

void OutlineBuilder::endSubpath() {
  if (open_.points.size() >= 4) done_.push_back(std::move(open_));
  open_ = Subpath{};
}

void OutlineBuilder::moveTo(Point p) {
  endSubpath();
  current_ = start_ = p;
  started_ = true;
  emit(transformPoint(toMm_, p));
}

void OutlineBuilder::lineTo(Point p) {
  if (!started_) moveTo(current_);
  emit(transformPoint(toMm_, p));
  current_ = p;
}

void OutlineBuilder::quadTo(Point c, Point p) {
  Point p0 = current_;
  cubicTo({p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)},
          {p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y)}, p);
}

void OutlineBuilder::cubicTo(Point c1, Point c2, Point p) {
  if (!started_) moveTo(current_);
  const Point a = transformPoint(toMm_, current_), b = transformPoint(toMm_, c1), c = transformPoint(toMm_, c2),
              d = transformPoint(toMm_, p);
  // A polyline of n even steps strays from a cubic by at most
  // max|second difference| · 3 / (4 n²), which gives the fewest steps that
  // keep to the tolerance.
  const double dd = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                             std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
  double steps = std::ceil(std::sqrt(0.75 * dd / tolerance_));
  if (!std::isfinite(steps)) steps = 1;
  const int n = std::clamp(static_cast<int>(steps), 1, kMaxPiecesPerCurve);
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    emit({w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y});
  }
  current_ = p;
}

void OutlineBuilder::ellipse(Point ctr, double rx, double ry, double rot, double a0, double a1, bool asNewSubpath) {
  const double cr = std::cos(rot), sr = std::sin(rot);
  auto at = [&](double a) {
    const double x = rx * std::cos(a), y = ry * std::sin(a);
    return Point{ctr.x + cr * x - sr * y, ctr.y + sr * x + cr * y};
  };
  const double sweep = a1 - a0;
  if (!std::isfinite(sweep)) return;
  if (asNewSubpath) moveTo(at(a0));
  else lineTo(at(a0));
  // Points on the curve itself, evenly by angle: with the larger radius R in
  // mm, a step dt strays at most R·dt²/8 from the curve. (Bézier quarters
  // would already stray 0.03 % of the radius before any flattening.)
  const double a = toMm_[0], b = toMm_[1], c = toMm_[2], d = toMm_[3];
  const double frob = a * a + b * b + c * c + d * d, det = a * d - b * c;
  const double stretch = std::sqrt(std::max(0.0, (frob + std::sqrt(std::max(0.0, frob * frob - 4 * det * det))) / 2));
  const double radiusMm = std::max(rx, ry) * stretch;
  double steps = radiusMm > 0 ? std::ceil(std::abs(sweep) / std::sqrt(8 * tolerance_ / radiusMm)) : 1;
  if (!std::isfinite(steps)) steps = 1;
  const int n = std::clamp(static_cast<int>(steps), 4, 16 * kMaxPiecesPerCurve);
  for (int i = 1; i <= n; ++i) emit(transformPoint(toMm_, at(a0 + sweep * i / n)));
  current_ = at(a1);
}

void OutlineBuilder::arcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, Point p) {
  const Point p0 = current_;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if ((p0.x == p.x && p0.y == p.y)) return;
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    lineTo(p);
    return;
  }
  // The endpoint-to-centre conversion of the SVG arc.
  const double phi = rotation * M_PI / 180.0, cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (largeArc == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const Point ctr{cp * cx1 - sp * cy1 + (p0.x + p.x) / 2, sp * cx1 + cp * cy1 + (p0.y + p.y) / 2};
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
  const double theta = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  if (!sweep && delta > 0) delta -= 2 * M_PI;
  if (sweep && delta < 0) delta += 2 * M_PI;
  ellipse(ctr, rx, ry, phi, theta, theta + delta, false);
  current_ = p;  // land exactly on the endpoint, free of rounding
}

void OutlineBuilder::close() {
  if (!started_) return;
  if (open_.points.size() >= 4) {
    // Drop a last point that repeats the first: "closed" already joins them.
    const size_t n = open_.points.size();
    if (dist({open_.points[n - 2], open_.points[n - 1]}, {open_.points[0], open_.points[1]}) < 1e-9) {
      open_.points.resize(n - 2);
    }
    open_.closed = true;
  }
  endSubpath();
  current_ = start_;
  // A command after "close" starts a new subpath at the start point.
  emit(transformPoint(toMm_, start_));
}

std::vector<Subpath> OutlineBuilder::take() {
  endSubpath();
  started_ = false;
  return std::move(done_);
}

}  // namespace orva
