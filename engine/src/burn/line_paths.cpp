#include "burn/line_paths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "burn/kerf_offset.h"

namespace orva {

namespace {

struct Contour {
  std::vector<Point> pts;
  bool closed = true;
  double minX = 0, minY = 0, maxX = 0, maxY = 0, area = 0;
  int depth = 0;                // how many outlines surround it
  int blockers = 0;             // outlines inside it not yet cut
  std::vector<int> containers;  // outlines around it
};

Contour contour(std::vector<Point> pts, bool closed) {
  Contour c;
  c.pts = std::move(pts);
  c.closed = closed;
  return c;
}

double polygonArea(const std::vector<Point>& p) {
  double a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += (p[j].x + p[i].x) * (p[j].y - p[i].y);
  return std::abs(a) / 2;
}

bool inside(const std::vector<Point>& poly, Point q) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

void setBox(Contour& c) {
  c.minX = c.minY = std::numeric_limits<double>::infinity();
  c.maxX = c.maxY = -c.minX;
  for (Point p : c.pts) {
    c.minX = std::min(c.minX, p.x);
    c.maxX = std::max(c.maxX, p.x);
    c.minY = std::min(c.minY, p.y);
    c.maxY = std::max(c.maxY, p.y);
  }
  c.area = c.closed ? polygonArea(c.pts) : 0;
}

// A grid of cells over the layer for the two spatial questions asked here:
// which outlines may surround a point, and which free end is nearest.
class CellGrid {
 public:
  CellGrid(double minX, double minY, double maxX, double maxY, size_t items) {
    x0_ = minX;
    y0_ = minY;
    const int side = std::clamp(int(std::sqrt(double(items))), 1, 512);
    const double w = std::max(maxX - minX, 1e-6), h = std::max(maxY - minY, 1e-6);
    cell_ = std::max(w, h) / side;
    nx_ = std::max(1, int(std::ceil(w / cell_)));
    ny_ = std::max(1, int(std::ceil(h / cell_)));
    cells_.resize(size_t(nx_) * size_t(ny_));
  }
  int cx(double x) const { return std::clamp(int((x - x0_) / cell_), 0, nx_ - 1); }
  int cy(double y) const { return std::clamp(int((y - y0_) / cell_), 0, ny_ - 1); }
  std::vector<int>& at(int x, int y) { return cells_[size_t(y) * size_t(nx_) + size_t(x)]; }
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  double cell() const { return cell_; }

 private:
  double x0_, y0_, cell_;
  int nx_, ny_;
  std::vector<std::vector<int>> cells_;
};

// The layer's outlines as contours, closed ones moved out by the kerf
// offset when the layer has one.
std::vector<Contour> contoursOf(const std::vector<ShapeOutlines>& shapes, const Layer& layer) {
  std::vector<Contour> cs;
  for (const auto& s : shapes) {
    if (layer.orvaOffset > 0 && !s.closed.empty()) {
      for (auto& p : kerfOffset(s.closed, layer.orvaOffset)) cs.push_back(contour(std::move(p), true));
    } else {
      for (const auto& p : s.closed)
        if (p.size() >= 2) cs.push_back(contour(p, true));
    }
    for (const auto& p : s.open)
      if (p.size() >= 2) cs.push_back(contour(p, false));
  }
  return cs;
}

struct Extent {
  double minX, minY, maxX, maxY;
};

// Sets every contour's box and area; the box round them all.
Extent boxAll(std::vector<Contour>& cs) {
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (auto& c : cs) {
    setBox(c);
    minX = std::min(minX, c.minX);
    minY = std::min(minY, c.minY);
    maxX = std::max(maxX, c.maxX);
    maxY = std::max(maxY, c.maxY);
  }
  return {minX, minY, maxX, maxY};
}

// Which closed outlines surround which: each is listed in every cell its box
// touches; an outline asks the cell of its first point.
void findContainers(std::vector<Contour>& cs, const Extent& box) {
  CellGrid grid(box.minX, box.minY, box.maxX, box.maxY, cs.size());
  for (int i = 0; i < int(cs.size()); ++i) {
    const Contour& c = cs[size_t(i)];
    if (!c.closed || c.pts.size() < 3) continue;
    for (int y = grid.cy(c.minY); y <= grid.cy(c.maxY); ++y)
      for (int x = grid.cx(c.minX); x <= grid.cx(c.maxX); ++x) grid.at(x, y).push_back(i);
  }
  for (int i = 0; i < int(cs.size()); ++i) {
    Contour& a = cs[size_t(i)];
    const Point q = a.pts.front();
    for (int j : grid.at(grid.cx(q.x), grid.cy(q.y))) {
      if (j == i) continue;
      Contour& b = cs[size_t(j)];
      if (b.area <= a.area || b.minX > a.minX || b.maxX < a.maxX || b.minY > a.minY || b.maxY < a.maxY) continue;
      if (!inside(b.pts, q)) continue;
      a.containers.push_back(j);
      a.depth++;
      b.blockers++;
    }
  }
}

// The ends of the outlines free to be cut, by cell: end 2·i is outline i's
// first point, 2·i + 1 its last (open outlines only). Ends of outlines that
// still wait for what lies inside them join once the last of those is cut.
class FreeEnds {
 public:
  FreeEnds(const std::vector<Contour>& cs, const Extent& box)
      : cs_(cs), ends_(box.minX, box.minY, box.maxX, box.maxY, cs.size()), done_(cs.size(), 0) {
    for (int i = 0; i < int(cs.size()); ++i)
      if (cs[size_t(i)].blockers == 0) add(i);
  }

  Point endPoint(int e) const {
    const Contour& c = cs_[size_t(e / 2)];
    return e % 2 ? c.pts.back() : c.pts.front();
  }

  void add(int i) {
    for (int e = 2 * i; e < 2 * i + (cs_[size_t(i)].closed ? 1 : 2); ++e) {
      Point p = endPoint(e);
      ends_.at(ends_.cx(p.x), ends_.cy(p.y)).push_back(e);
    }
  }

  void markDone(int i) { done_[size_t(i)] = 1; }

  // The free end nearest pos, or -1: a ring search around the head's cell.
  int nearest(Point pos) {
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    const int cx = ends_.cx(pos.x), cy = ends_.cy(pos.y);
    const int maxRing = std::max(ends_.nx(), ends_.ny());
    for (int r = 0; r <= maxRing; ++r) {
      for (int y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= ends_.ny()) continue;
        const bool edgeRow = y == cy - r || y == cy + r;
        for (int x = cx - r; x <= cx + r; x += edgeRow ? 1 : 2 * r) {
          if (x >= 0 && x < ends_.nx()) {
            auto& cell = ends_.at(x, y);
            for (size_t k = 0; k < cell.size();) {
              const int e = cell[k];
              if (done_[size_t(e / 2)]) {
                cell[k] = cell.back();
                cell.pop_back();
                continue;
              }
              const Point p = endPoint(e);
              const double d = std::hypot(p.x - pos.x, p.y - pos.y);
              if (d < bestD) {
                bestD = d;
                best = e;
              }
              ++k;
            }
          }
          if (r == 0) break;
        }
      }
      // Everything beyond this ring is at least r cells away.
      if (best >= 0 && bestD <= r * ends_.cell()) break;
    }
    return best;
  }

 private:
  const std::vector<Contour>& cs_;
  CellGrid ends_;
  std::vector<char> done_;
};

// A closed outline as one stroke: from the corner nearest the head round
// and closed, with the layer's tabs left unburned where it holds a part.
Stroke ringStroke(const Contour& c, Point pos, const Layer& layer, double tabWidth) {
  Stroke s;
  size_t first = 0;
  double d0 = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < c.pts.size(); ++k) {
    const double dx = c.pts[k].x - pos.x, dy = c.pts[k].y - pos.y;
    const double d = dx * dx + dy * dy;  // squared: only the order counts
    if (d < d0) {
      d0 = d;
      first = k;
    }
  }
  std::vector<Point> ring;
  ring.reserve(c.pts.size() + 1);
  for (size_t k = 0; k < c.pts.size(); ++k) ring.push_back(c.pts[(first + k) % c.pts.size()]);
  ring.push_back(ring.front());
  double length = 0;
  for (size_t k = 1; k < ring.size(); ++k) length += std::hypot(ring[k].x - ring[k - 1].x, ring[k].y - ring[k - 1].y);
  // Tabs hold parts (outlines with an even count of outlines around them);
  // holes and the scrap inside them may fall out.
  const int tabs = (c.depth % 2 == 0 && layer.tabCount > 0 && tabWidth > 0 && layer.tabCount * tabWidth < length)
                       ? int(layer.tabCount)
                       : 0;
  std::vector<std::pair<double, double>> gaps;
  for (int t = 0; t < tabs; ++t) {
    const double centre = length * (t + 0.5) / tabs;
    gaps.push_back({centre - tabWidth / 2, centre + tabWidth / 2});
  }
  s.points.push_back(ring.front());
  double at = 0;
  size_t gap = 0;
  for (size_t k = 1; k < ring.size(); ++k) {
    const Point a = ring[k - 1], b = ring[k];
    const double seg = std::hypot(b.x - a.x, b.y - a.y);
    if (seg <= 0) continue;
    const double end = at + seg;
    // Split the segment at every tab edge that falls inside it.
    double pos0 = at;
    while (pos0 < end) {
      bool inGap = gap < gaps.size() && pos0 >= gaps[gap].first;
      double next = end;
      if (gap < gaps.size()) next = std::min(end, inGap ? gaps[gap].second : gaps[gap].first);
      if (next <= pos0) next = end;
      const double f = (next - at) / seg;
      s.points.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
      s.power.push_back(inGap ? 0.0 : layer.power);
      if (inGap && next >= gaps[gap].second) ++gap;
      pos0 = next;
    }
    at = end;
  }
  return s;
}

}  // namespace

std::vector<Stroke> linePaths(const std::vector<ShapeOutlines>& shapes, const Layer& layer, Point start) {
  std::vector<Contour> cs = contoursOf(shapes, layer);
  std::vector<Stroke> out;
  if (cs.empty()) return out;
  const Extent box = boxAll(cs);
  findContainers(cs, box);

  // Nearest free end next.
  FreeEnds ends(cs, box);
  Point pos = start;
  const double tabWidth = std::max(0.0, layer.tabWidth);
  for (size_t n = 0; n < cs.size(); ++n) {
    const int best = ends.nearest(pos);
    if (best < 0) break;  // cannot happen: every outline eventually frees
    const int i = best / 2;
    const Contour& c = cs[size_t(i)];
    ends.markDone(i);

    Stroke s;
    if (c.closed) {
      s = ringStroke(c, pos, layer, tabWidth);
    } else {
      s.points = c.pts;
      if (best % 2) std::reverse(s.points.begin(), s.points.end());
      s.power.assign(s.points.size() - 1, layer.power);
    }
    if (s.points.size() >= 2) {
      pos = s.points.back();
      out.push_back(std::move(s));
    }
    for (int j : c.containers)
      if (--cs[size_t(j)].blockers == 0) ends.add(j);
  }
  return out;
}

}  // namespace orva
