#include "design/canvas_hit_test.h"

#include <QLineF>
#include <QPolygonF>

#include "view_access.h"

namespace hit {

std::vector<std::string> selection(const Json& view) {
  std::vector<std::string> out;
  for (const auto& id : listOr(view, "selection"))
    if (id.is_string()) out.push_back(id.get<std::string>());
  return out;
}

std::vector<const Json*> picked(const Json& view) {
  std::vector<const Json*> out;
  const Json& shapes = listOr(view, "shapes");
  for (const auto& id : selection(view))
    for (const auto& s : shapes)
      if (s.value("id", "") == id) out.push_back(&s);
  return out;
}

std::optional<BedRect> pickedBox(const Json& view) {
  std::optional<BedRect> box;
  for (const Json* s : picked(view)) {
    BedRect b = boundsOf(*s);
    if (!box) {
      box = b;
      continue;
    }
    box->left = std::min(box->left, b.left);
    box->top = std::min(box->top, b.top);
    box->right = std::max(box->right, b.right);
    box->bottom = std::max(box->bottom, b.bottom);
  }
  return box;
}

bool visible(const Json& view, const Json& shape) {
  const Json& layers = listOr(view, "layers");
  auto it = shape.find("layers");
  if (it == shape.end() || !it->is_array()) return false;
  for (const auto& id : *it) {
    const Json* layer = nullptr;
    for (const auto& l : layers)
      if (l.value("id", Json()) == id) {
        layer = &l;
        break;
      }
    if (!layer || layer->value("visible", false) == true) return true;
  }
  return false;
}

bool contains(const Json& shape, QPointF p, double t) {
  const Json& tr = shape.at("transform");
  const double a = num(tr.at(0)), b = num(tr.at(1)), c = num(tr.at(2)), d = num(tr.at(3));
  const double e = num(tr.at(4)), f = num(tr.at(5));
  const double det = a * d - b * c;
  if (det == 0) return false;
  const double px = p.x() - e, py = p.y() - f;
  const double x = (d * px - c * py) / det, y = (-b * px + a * py) / det;
  const double w = num(shape.at("localSize").at(0)), h = num(shape.at("localSize").at(1));
  const Json& pl = shape.at("placement");
  double sx = w > 0 ? num(pl.value("width", Json(0))) / w : 1;
  double sy = h > 0 ? num(pl.value("height", Json(0))) / h : 1;
  sx = std::max(sx, 0.000001);
  sy = std::max(sy, 0.000001);
  const double tx = t / sx, ty = t / sy;
  return -tx <= x && x <= w + tx && -ty <= y && y <= h + ty;
}

const Json* shapeAt(const Json& view, const BedViewport& viewport, QPointF screenPoint) {
  const QPointF p = viewport.toBed(screenPoint);
  const double t = kTolerance / viewport.scale;
  auto chosen = picked(view);
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
    if (contains(**it, p, t)) return *it;
  const Json& shapes = listOr(view, "shapes");
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if (visible(view, *it) && contains(*it, p, t)) return &*it;
  return nullptr;
}

std::optional<int> nearestCorner(const std::array<QPointF, 4>& corners, QPointF p) {
  QPolygonF poly;
  for (const auto& c : corners) poly << c;
  const bool inside = poly.containsPoint(p, Qt::OddEvenFill) || [&] {
    // The polygon test leaves out points on the right and bottom edges; the
    // box is closed, so count its edges as inside too.
    for (int i = 0; i < 4; ++i) {
      QLineF edge(corners[i], corners[(i + 1) % 4]);
      QLineF toP(corners[i], p);
      const double cross = edge.dx() * toP.dy() - edge.dy() * toP.dx();
      const double dot = edge.dx() * toP.dx() + edge.dy() * toP.dy();
      if (std::abs(cross) < 1e-9 && dot >= 0 && dot <= edge.dx() * edge.dx() + edge.dy() * edge.dy()) return true;
    }
    return false;
  }();
  int best = 0;
  double bestDistance = QLineF(corners[0], p).length();
  for (int i = 1; i < 4; ++i) {
    const double dist = QLineF(corners[i], p).length();
    if (dist < bestDistance) {
      best = i;
      bestDistance = dist;
    }
  }
  if (bestDistance <= (inside ? kCornerInside : kCornerOutside)) return best;
  return std::nullopt;
}
}  // namespace hit
