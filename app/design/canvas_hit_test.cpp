#include "design/canvas_hit_test.h"

#include <QLineF>
#include <QPolygonF>

#include <algorithm>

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
      if (s.is_object() && textRef(s, "id") == id) out.push_back(&s);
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

namespace {
// Whether each layer of the view is shown, looked up once for a pick that
// asks of every shape: the first layer with an id counts, as in visible().
class Shown {
 public:
  explicit Shown(const Json& view) {
    for (const auto& l : listOr(view, "layers"))
      if (auto id = l.find("id"); id != l.end()) layers_.emplace_back(&*id, l.value("visible", false) == true);
  }
  bool operator()(const Json& shape) const {
    auto it = shape.find("layers");
    if (it == shape.end() || !it->is_array()) return false;
    for (const auto& id : *it) {
      auto layer = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return *l.first == id; });
      if (layer == layers_.end() || layer->second) return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<const Json*, bool>> layers_;
};
}  // namespace

bool visible(const Json& view, const Json& shape) { return Shown(view)(shape); }

namespace {
// A bed point in the shape's own box: its local coordinates, the box's local
// size and the scale from local units to millimetres along each axis.
struct Local {
  double x, y, w, h, sx, sy;
};
std::optional<Local> localOf(const Json& shape, QPointF p) {
  const Json& tr = member(shape, "transform");
  const double a = num(tr.at(0)), b = num(tr.at(1)), c = num(tr.at(2)), d = num(tr.at(3));
  const double e = num(tr.at(4)), f = num(tr.at(5));
  const double det = a * d - b * c;
  if (det == 0) return std::nullopt;
  const double px = p.x() - e, py = p.y() - f;
  const Json& size = member(shape, "localSize");
  const double w = num(size.at(0)), h = num(size.at(1));
  const Json& pl = member(shape, "placement");
  double sx = w > 0 ? num(member(pl, "width")) / w : 1;
  double sy = h > 0 ? num(member(pl, "height")) / h : 1;
  return Local{(d * px - c * py) / det, (-b * px + a * py) / det, w, h, std::max(sx, 0.000001), std::max(sy, 0.000001)};
}

// A text laid along another shape's outline.
bool onAShape(const Json& shape) {
  if (!shape.is_object() || textRef(shape, "kind") != "text") return false;
  const Json& path = member(member(shape, "text"), "path");
  return path.is_object() && path.value("kind", "") != "arc";
}
}  // namespace

bool contains(const Json& shape, QPointF p, double t) {
  const auto l = localOf(shape, p);
  if (!l) return false;
  const double tx = t / l->sx, ty = t / l->sy;
  return -tx <= l->x && l->x <= l->w + tx && -ty <= l->y && l->y <= l->h + ty;
}

double edgeDistance(const Json& shape, QPointF p) {
  const auto l = localOf(shape, p);
  if (!l) return 0;
  const double across = std::min(l->x, l->w - l->x) * l->sx, along = std::min(l->y, l->h - l->y) * l->sy;
  return std::max(0.0, std::min(across, along));
}

namespace {
const Json* firstAt(const Json& view, const Shown& shown, QPointF p, double t) {
  auto chosen = picked(view);
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
    if (contains(**it, p, t)) return *it;
  const Json& shapes = listOr(view, "shapes");
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if (shown(*it) && contains(*it, p, t)) return &*it;
  return nullptr;
}
}  // namespace

const Json* shapeAt(const Json& view, const BedViewport& viewport, QPointF screenPoint) {
  const QPointF p = viewport.toBed(screenPoint);
  const double t = kTolerance / viewport.scale;
  const Shown shown(view);
  const Json* hit = firstAt(view, shown, p, t);
  if (!hit || onAShape(*hit)) return hit;
  // A text put on a shape runs along that shape's outline, so the shape
  // would win every click on the letters: near the edge of a shape that lies
  // within a text's box, the text is picked; deeper inside, the shape.
  const BedRect inner = boundsOf(*hit);
  for (const auto& s : listOr(view, "shapes")) {
    if (&s == hit || !onAShape(s) || !shown(s) || !contains(s, p, t)) continue;
    const BedRect outer = boundsOf(s);
    const bool within = outer.left <= inner.left + t && inner.right <= outer.right + t && outer.top <= inner.top + t &&
                        inner.bottom <= outer.bottom + t;
    const double letters = numberOf(member(s, "text"), "size", 5);
    if (within && edgeDistance(*hit, p) <= letters + t) return &s;
  }
  return hit;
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
  // Inside, a corner's grip takes at most a third of the shorter side: a
  // shape too small on screen for its grips and a middle keeps a middle to
  // move it by, and is resized from just outside its corners.
  const double shorter = std::min(QLineF(corners[0], corners[1]).length(), QLineF(corners[1], corners[2]).length());
  const double reach = inside ? std::min(kCornerInside, shorter / 3) : kCornerOutside;
  if (bestDistance <= reach) return best;
  return std::nullopt;
}
}  // namespace hit
