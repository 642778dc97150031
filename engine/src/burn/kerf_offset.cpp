#include "burn/kerf_offset.h"

#include <algorithm>
#include <cmath>

#include <polyclipping/clipper.hpp>

namespace orva {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Clipper works in integers: 1 unit = 1 µm.
constexpr double kScale = 1000.0;
constexpr double kArcTolerance = 0.005 * kScale;
constexpr double kMiterLimit = 2.0;

Path toPath(const std::vector<Point>& ring) {
  Path p;
  p.reserve(ring.size());
  for (Point q : ring) p.push_back(IntPoint(cInt(std::llround(q.x * kScale)), cInt(std::llround(q.y * kScale))));
  return p;
}

std::vector<Point> toRing(const Path& p) {
  std::vector<Point> r;
  r.reserve(p.size());
  for (const auto& q : p) r.push_back({double(q.X) / kScale, double(q.Y) / kScale});
  return r;
}

// Turns and dot products in 64 bits while coordinates stay within a
// kilometre (the products then fit), in 128 beyond.
template <typename Wide>
Wide turn(IntPoint a, IntPoint b, IntPoint c) {
  return Wide(b.X - a.X) * (c.Y - b.Y) - Wide(b.Y - a.Y) * (c.X - b.X);
}
template <typename Wide>
Wide along(IntPoint a, IntPoint b, IntPoint c) {
  return Wide(b.X - a.X) * (c.X - b.X) + Wide(b.Y - a.Y) * (c.Y - b.Y);
}

// A ring as the clipper leaves a strictly convex polygon: repeated points and
// points on a straight run dropped, turning counter-clockwise. False when the
// ring is anything but strictly convex (a dent, a spike, a double loop).
template <typename Wide>
bool convexRingIn(Path& p) {
  thread_local Path q;
  q.clear();
  for (const IntPoint& v : p)
    if (q.empty() || !(q.back() == v)) q.push_back(v);
  while (q.size() > 1 && q.front() == q.back()) q.pop_back();
  const size_t n = q.size();
  if (n < 3) return false;
  Path r;
  r.reserve(n);
  // Dropping a point on a straight run leaves the turns of the others as
  // they were, so one pass both cleans and checks.
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const IntPoint a = q[i == 0 ? n - 1 : i - 1], b = q[i], c = q[i + 1 == n ? 0 : i + 1];
    const Wide t = turn<Wide>(a, b, c);
    if (t == 0) {
      // Straight on: the point adds nothing. Straight back: a spike.
      if (along<Wide>(a, b, c) <= 0) return false;
      continue;
    }
    const int s = t > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    if (s != sign) return false;
    r.push_back(b);
  }
  const size_t m = r.size();
  if (m < 3) return false;
  // Turning one way throughout may still wind twice round (a star): a ring
  // that winds once goes up and down exactly once.
  int changes = 0, last = 0;
  for (size_t i = 0; i <= m; ++i) {
    const cInt dy = r[i + 1 >= m ? i + 1 - m : i + 1].Y - r[i >= m ? i - m : i].Y;
    const int s = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    if (s == 0) continue;
    if (last != 0 && s != last) ++changes;
    last = s;
  }
  if (changes != 2) return false;
  if (sign < 0) std::reverse(r.begin(), r.end());
  p = std::move(r);
  return true;
}

bool convexRing(Path& p) {
  constexpr cInt kNear = cInt(1) << 30;  // µm: products of differences fit in 64 bits
  for (const IntPoint& v : p)
    if (v.X >= kNear || v.X <= -kNear || v.Y >= kNear || v.Y <= -kNear) return convexRingIn<__int128>(p);
  return convexRingIn<int64_t>(p);
}

// The clipper's own rounding of offset points.
cInt roundUnit(double v) { return v < 0 ? cInt(v - 0.5) : cInt(v + 0.5); }

struct Normal {
  double x, y;
};

Normal unitNormal(IntPoint a, IntPoint b) {
  const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
  if (dx == 0 && dy == 0) return {0, 0};
  const double f = 1 / std::sqrt(dx * dx + dy * dy);
  return {dy * f, -dx * f};
}

// A strictly convex counter-clockwise ring grown by `delta` units, point for
// point as the clipper's offset gives it, when every corner is a plain mitre
// within the limit (then the grown ring is convex too and needs no cleaning
// up). Empty when a corner would need anything else.
Path growConvex(const Path& s, double delta) {
  const size_t n = s.size();
  thread_local std::vector<Normal> normals;
  normals.resize(n);
  for (size_t j = 0; j < n; ++j) normals[j] = unitNormal(s[j], s[(j + 1) % n]);
  const double miterBound = kMiterLimit > 2 ? 2 / (kMiterLimit * kMiterLimit) : 0.5;
  Path out;
  out.reserve(n);
  for (size_t j = 0, k = n - 1; j < n; k = j++) {
    const Normal a = normals[k], b = normals[j];
    const double sinA = a.x * b.y - b.x * a.y;
    // Nearly straight corners, dents and squared-off spikes take the
    // clipper's other roads.
    if (!(sinA * delta >= 1.0)) return {};
    const double r = 1 + (b.x * a.x + b.y * a.y);
    if (!(r >= miterBound)) return {};
    const double q = delta / r;
    out.push_back(IntPoint(roundUnit(double(s[j].X) + (a.x + b.x) * q), roundUnit(double(s[j].Y) + (a.y + b.y) * q)));
  }
  return out;
}

// The clipper starts a lone convex ring after its lowest point (the
// rightmost of the lowest).
void startAfterLowest(Path& p) {
  size_t low = 0;
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i].Y < p[low].Y || (p[i].Y == p[low].Y && p[i].X > p[low].X)) low = i;
  std::rotate(p.begin(), p.begin() + std::ptrdiff_t((low + 1) % p.size()), p.end());
}

Paths clipperOffset(const Paths& in, double delta) {
  using namespace ClipperLib;
  // The shape's area by the even-odd rule: outer rings counter-clockwise and
  // holes clockwise, which is what the offset needs to grow parts and shrink holes.
  Paths area;
  Clipper clip;
  clip.AddPaths(in, ptSubject, true);
  clip.Execute(ctUnion, area, pftEvenOdd, pftEvenOdd);
  // Mitred corners: the beam itself rounds them, so a part keeps its sharp
  // corners; the limit squares off needle-thin spikes.
  ClipperOffset off(kMiterLimit, kArcTolerance);
  off.AddPaths(area, jtMiter, etClosedPolygon);
  Paths out;
  off.Execute(out, delta);
  return out;
}

std::vector<std::vector<Point>> toRings(const Paths& paths) {
  std::vector<std::vector<Point>> result;
  result.reserve(paths.size());
  for (const auto& p : paths)
    if (p.size() >= 3) result.push_back(toRing(p));
  return result;
}

}  // namespace

std::vector<std::vector<Point>> kerfOffsetByClipper(const std::vector<std::vector<Point>>& closed, double offset) {
  Paths in;
  in.reserve(closed.size());
  for (const auto& c : closed) in.push_back(toPath(c));
  return toRings(clipperOffset(in, offset * kScale));
}

std::vector<std::vector<Point>> kerfOffset(const std::vector<std::vector<Point>>& closed, double offset) {
  // Most cut parts are one convex outline (discs, rounded squares, plates):
  // those are grown directly, a few microseconds each instead of two full
  // clipping runs. Everything else goes through the clipper.
  if (closed.size() == 1) {
    Path ring = toPath(closed.front());
    if (convexRing(ring)) {
      Path grown = growConvex(ring, offset * kScale);
      if (!grown.empty() && convexRing(grown)) {
        startAfterLowest(grown);
        return {toRing(grown)};
      }
    }
  }
  return kerfOffsetByClipper(closed, offset);
}

}  // namespace orva
