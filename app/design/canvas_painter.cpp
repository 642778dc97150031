#include "design/canvas_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "theme.h"

namespace {
const QColor kBackground{0xE5, 0xE5, 0xEA};
const QColor kBorder{0x3C, 0x3C, 0x43, 0x99};
const QColor kMinorGrid{0x3C, 0x3C, 0x43, 23};  // alpha 0.09
const QColor kMajorGrid{0x3C, 0x3C, 0x43, 54};  // alpha 0.21
const QColor kOrange{0xFF, 0x5A, 0x1F};
const QColor kAnchorRed{0xFF, 0x3B, 0x30};
const QColor kMaterialGreen{0x34, 0xC7, 0x59};
constexpr double kOriginArm = 18;
constexpr double kAnchorArm = 14;
constexpr double kAnchorRadius = 6;
constexpr double kHandleRadius = 7;
constexpr double kLineWidth = 1.25;

const Json& listOr(const Json& m, const char* key) {
  static const Json empty = Json::array();
  auto it = m.find(key);
  return it != m.end() && it->is_array() ? *it : empty;
}
double num(const Json& v, double fallback = 0) { return v.is_number() ? v.get<double>() : fallback; }
std::string textOf(const Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The viewport as a painter transform: drawing units are bed mm with y up.
QTransform bedToScreen(const BedViewport& v) {
  QTransform t;
  t.translate(v.offset.x(), v.offset.y() + v.bedHeight * v.scale);
  t.scale(v.scale, -v.scale);
  return t;
}

std::array<double, 6> transformOf(const Json& shape) {
  std::array<double, 6> t{1, 0, 0, 1, 0, 0};
  auto it = shape.find("transform");
  if (it != shape.end() && it->is_array() && it->size() >= 6)
    for (size_t i = 0; i < 6; ++i) t[i] = num((*it)[i]);
  return t;
}

// A fast running hash of the scene's unselected part (FNV-1a over bytes).
struct Hash {
  quint64 h = 1469598103934665603ull;
  void bytes(const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void text(const std::string& s) {
    bytes(s.data(), s.size());
    bytes("\0", 1);
  }
  void number(double d) { bytes(&d, sizeof d); }
};

struct LayerLook {
  bool visible = false;
  QColor colour;
  bool fill = false;
};

void drawDashed(QPainter& p, const std::vector<QPointF>& pts) {
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const QPointF a = pts[i], b = pts[(i + 1) % n];
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (len <= 0) continue;
    const QPointF u = (b - a) / len;
    for (double c = 0; c < len; c += 10) p.drawLine(a + u * c, a + u * std::min(c + 6, len));
  }
}

void drawHandles(QPainter& p, const std::vector<QPointF>& pts) {
  for (const QPointF& q : pts) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(q, kHandleRadius, kHandleRadius);
    p.setPen(QPen(kOrange, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(q, kHandleRadius, kHandleRadius);
  }
}

// The material outline: dashes of 8 points with gaps of 5 measured along the
// whole closed contour from its first point.
void drawMaterial(QPainter& p, const std::vector<QPointF>& pts) {
  p.setPen(QPen(kMaterialGreen, 2));
  double along = 0;
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const QPointF a = pts[i], b = pts[(i + 1) % n];
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (len <= 0) continue;
    const QPointF u = (b - a) / len;
    const double start = along, end = along + len;
    for (double d = std::floor(start / 13) * 13; d < end; d += 13) {
      const double s = std::max(d, start), e = std::min(d + 8, end);
      if (e > s) p.drawLine(a + u * (s - start), a + u * (e - start));
    }
    along = end;
  }
}
}  // namespace

QColor hexColour(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != '#') digits += c;
  unsigned long long v = 0x888888;
  bool ok = !digits.empty();
  unsigned long long parsed = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else {
      ok = false;
      break;
    }
    parsed = (parsed << 4) | static_cast<unsigned>(d);  // only the low 24 bits count
  }
  if (ok) v = parsed;
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

GridLines gridLines(double scale, double W, double H) {
  GridLines g;
  g.step = scale * 10 >= 8 ? 10 : 50;
  auto major = [](double at) { return static_cast<long long>(std::llround(at)) % 50 == 0; };
  for (int i = 0;; ++i) {
    const double x = i * g.step;
    if (x > W + 0.001) break;
    (major(x) ? g.majorX : g.minorX).push_back(x);
  }
  for (int i = 0;; ++i) {
    const double y = i * g.step;
    if (y > H + 0.001) break;
    (major(y) ? g.majorY : g.minorY).push_back(y);
  }
  return g;
}

std::optional<QPointF> originAnchor(const Json& view) {
  auto origin = view.find("origin");
  auto bounds = view.find("burnBounds");
  if (origin == view.end() || !origin->is_object() || textOf(*origin, "mode") != "laserPosition") return std::nullopt;
  if (bounds == view.end() || !bounds->is_array() || bounds->size() < 4) return std::nullopt;
  static const char* names[] = {"topLeft", "top",        "topRight", "left",       "center",
                                "right",   "bottomLeft", "bottom",   "bottomRight"};
  const std::string anchor = textOf(*origin, "anchor");
  int index = 0;
  for (int i = 0; i < 9; ++i)
    if (anchor == names[i]) index = i;
  const double x = num((*bounds)[0]), y = num((*bounds)[1]), w = num((*bounds)[2]), h = num((*bounds)[3]);
  const double ax = index % 3 == 0 ? x : index % 3 == 1 ? x + w / 2 : x + w;
  const double ay = index / 3 == 0 ? y + h : index / 3 == 1 ? y + h / 2 : y;
  return QPointF(ax, ay);
}

const std::vector<CanvasPainter::LayerPath>& CanvasPainter::pathsOf(const Json& shape) {
  const std::string id = textOf(shape, "id");
  const std::string rev = textOf(shape, "rev");
  const auto t = transformOf(shape);
  const Json& lines = listOr(shape, "lines");
  auto& entry = paths_[id];
  // The revision names the lines; a shape without one is compared by value.
  const bool same = entry.built && entry.transform == t && (rev.empty() ? entry.lines == lines : entry.rev == rev);
  if (same) return entry.layers;
  ++pathBuilds_;
  entry.built = true;
  entry.rev = rev;
  entry.transform = t;
  entry.lines = rev.empty() ? lines : Json();
  entry.layers.clear();
  for (const auto& line : lines) {
    const Json& pts = listOr(line, "points");
    if (pts.size() < 4) continue;
    const std::string layer = textOf(line, "layer");
    auto it = std::find_if(entry.layers.begin(), entry.layers.end(), [&](const LayerPath& l) { return l.layer == layer; });
    if (it == entry.layers.end()) {
      entry.layers.push_back({layer, QPainterPath()});
      entry.layers.back().path.setFillRule(Qt::OddEvenFill);
      it = entry.layers.end() - 1;
    }
    QPainterPath& path = it->path;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      const double x = num(pts[i]), y = num(pts[i + 1]);
      const QPointF b(t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]);
      if (i == 0)
        path.moveTo(b);
      else
        path.lineTo(b);
    }
    auto closed = line.find("closed");
    if (closed != line.end() && closed->is_boolean() && closed->get<bool>()) path.closeSubpath();
  }
  return entry.layers;
}

void CanvasPainter::drawPictures(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes) {
  const Json& view = *scene.view;
  const Json& layers = listOr(view, "layers");
  for (const Json* s : shapes) {
    const std::string layer = textOf(*s, "layer");
    bool hidden = false;
    for (const auto& l : layers)
      if (textOf(l, "id") == layer) {
        auto vis = l.find("visible");
        hidden = vis != l.end() && vis->is_boolean() && !vis->get<bool>();
        break;
      }
    if (hidden || !scene.picture) continue;
    const QImage* image = scene.picture(textOf(*s, "id"));
    if (!image || image->isNull()) continue;
    const Json& size = listOr(*s, "localSize");
    const double w = size.size() > 0 ? num(size[0]) : 0, h = size.size() > 1 ? num(size[1]) : 0;
    const auto t = transformOf(*s);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(QTransform(1, 0, 0, -1, 0, h) * QTransform(t[0], t[1], t[2], t[3], t[4], t[5]) *
                   bedToScreen(scene.viewport));
    p.drawImage(QRectF(0, 0, w, h), *image);
    p.restore();
  }
}

void CanvasPainter::drawLines(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes) {
  const Json& layers = listOr(*scene.view, "layers");
  std::unordered_map<std::string, LayerLook> looks;
  for (const auto& l : layers) {
    const std::string id = textOf(l, "id");
    if (looks.count(id)) continue;  // the first layer with an id rules
    auto vis = l.find("visible");
    looks[id] = {vis != l.end() && vis->is_boolean() && vis->get<bool>(), hexColour(textOf(l, "colorHex")),
                 textOf(l, "mode") == "fill"};
  }
  p.save();
  p.setTransform(bedToScreen(scene.viewport));
  for (const Json* s : shapes) {
    for (const LayerPath& lp : pathsOf(*s)) {
      auto look = looks.find(lp.layer);
      if (look == looks.end() || !look->second.visible) continue;
      const QColor colour = look->second.colour;
      if (look->second.fill) {
        QColor tint = colour;
        tint.setAlphaF(0.25);
        p.fillPath(lp.path, tint);
      }
      QPen pen(colour, kLineWidth);
      pen.setCosmetic(true);
      p.strokePath(lp.path, pen);
    }
  }
  p.restore();
}

void CanvasPainter::drawStatic(QPainter& p, QSize size, const Scene& scene, const std::vector<const Json*>& pictures,
                               const std::vector<const Json*>& lines) {
  const Json& view = *scene.view;
  const BedViewport& v = scene.viewport;
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), kBackground);
  const Json bed = view.value("bed", Json::object());
  const double W = num(bed.value("width", Json())), H = num(bed.value("height", Json()));
  const QRectF bedRect(v.toScreen({0, H}), QSizeF(W * v.scale, H * v.scale));
  p.fillRect(bedRect, Qt::white);
  if (scene.underlay && !scene.underlay->isNull()) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(bedRect, *scene.underlay);
    p.restore();
  }
  // Grid: minor lines first, then the stronger lines every 50 mm.
  const GridLines g = gridLines(v.scale, W, H);
  auto stroke = [&](const std::vector<double>& xs, const std::vector<double>& ys, const QColor& c, double width) {
    QPainterPath path;
    for (double x : xs) {
      path.moveTo(v.toScreen({x, 0}));
      path.lineTo(v.toScreen({x, H}));
    }
    for (double y : ys) {
      path.moveTo(v.toScreen({0, y}));
      path.lineTo(v.toScreen({W, y}));
    }
    p.strokePath(path, QPen(c, width));
  };
  stroke(g.minorX, g.minorY, kMinorGrid, 0.5);
  stroke(g.majorX, g.majorY, kMajorGrid, 0.75);
  p.setPen(QPen(kBorder, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(bedRect);
  const QPointF o = v.toScreen({0, 0});
  p.setPen(QPen(kOrange, 2));
  p.drawPolyline(QPolygonF({QPointF(o.x(), o.y() - kOriginArm), o, QPointF(o.x() + kOriginArm, o.y())}));
  drawPictures(p, scene, pictures);
  drawLines(p, scene, lines);
}

void CanvasPainter::paint(QPainter& p, QSize size, qreal dpr, const Scene& scene) {
  if (!scene.view) return;
  const Json& view = *scene.view;
  const BedViewport& v = scene.viewport;
  p.setRenderHint(QPainter::Antialiasing, true);

  const Json& shapes = listOr(view, "shapes");
  if (paths_.size() > 2 * shapes.size() + 64) {  // forget the paths of deleted shapes
    std::unordered_set<std::string> ids;
    for (const auto& s : shapes) ids.insert(textOf(s, "id"));
    std::erase_if(paths_, [&](const auto& e) { return !ids.count(e.first); });
  }
  std::unordered_set<std::string> selected;
  for (const auto& id : listOr(view, "selection"))
    if (id.is_string()) selected.insert(id.get<std::string>());

  // Split the shapes: what is not selected goes into the cached picture; the
  // selection, which a drag moves, is drawn over it on every paint. Pictures
  // stay under every vector line: when a selected picture must be drawn live,
  // all lines are drawn live after it.
  std::vector<const Json*> stillPictures, livePictures, stillLines, liveLines;
  for (const auto& s : shapes) {
    const bool image = textOf(s, "kind") == "image";
    const bool sel = selected.count(textOf(s, "id")) > 0;
    if (image)
      (sel ? livePictures : stillPictures).push_back(&s);
    else if (s.contains("lines"))
      (sel ? liveLines : stillLines).push_back(&s);
  }
  if (!livePictures.empty()) {
    std::vector<const Json*> all;
    for (const auto& s : shapes)
      if (textOf(s, "kind") != "image" && s.contains("lines")) all.push_back(&s);
    liveLines = std::move(all);
    stillLines.clear();
  }

  Hash h;
  h.text(view.value("bed", Json::object()).dump());
  h.text(listOr(view, "layers").dump());
  h.number(static_cast<double>(scene.picturesVersion));
  h.number(scene.underlay ? static_cast<double>(scene.underlay->cacheKey()) : -1.0);
  for (const auto* group : {&stillPictures, &stillLines})
    for (const Json* s : *group) {
      h.text(textOf(*s, "id"));
      h.text(textOf(*s, "rev"));
      h.text(textOf(*s, "layer"));
      for (double d : transformOf(*s)) h.number(d);
      for (const auto& n : listOr(*s, "localSize")) h.number(num(n));
      if (textOf(*s, "rev").empty()) h.text(listOr(*s, "lines").dump());
    }
  h.number(stillLines.empty() ? 0 : 1);
  const StaticKey key{size, dpr, v.scale, v.offset.x(), v.offset.y(), v.bedHeight, std::to_string(h.h)};
  if (!backgroundKey_ || !(*backgroundKey_ == key)) {
    ++backgroundBuilds_;
    background_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(dpr);
    QPainter bp(&background_);
    bp.setRenderHint(QPainter::Antialiasing, true);
    drawStatic(bp, size, scene, stillPictures, stillLines);
    bp.end();
    backgroundKey_ = key;
  }
  p.drawImage(QPointF(0, 0), background_);

  drawPictures(p, scene, livePictures);
  drawLines(p, scene, liveLines);

  if (scene.material && scene.material->size() >= 3) {
    std::vector<QPointF> pts;
    for (const QPointF& b : *scene.material) pts.push_back(v.toScreen(b));
    drawMaterial(p, pts);
  }

  if (auto anchor = originAnchor(view)) {
    const QPointF a = v.toScreen(*anchor);
    p.setPen(QPen(kAnchorRed, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(a - QPointF(kAnchorArm, 0), a + QPointF(kAnchorArm, 0));
    p.drawLine(a - QPointF(0, kAnchorArm), a + QPointF(0, kAnchorArm));
    p.drawEllipse(a, kAnchorRadius, kAnchorRadius);
  }

  // The selection: dashed turned boxes, and handles on the one box or on the
  // common box of several.
  std::vector<const Json*> picked;
  for (const auto& id : listOr(view, "selection"))
    for (const auto& s : shapes)
      if (id.is_string() && textOf(s, "id") == id.get<std::string>()) picked.push_back(&s);
  if (!picked.empty()) {
    QColor dash = kOrange;
    if (picked.size() > 1) dash.setAlphaF(0.5);
    p.setPen(QPen(dash, 1.5));
    p.setBrush(Qt::NoBrush);
    std::vector<QPointF> one;
    for (const Json* s : picked) {
      std::vector<QPointF> pts;
      for (const QPointF& c : cornersOf(*s)) pts.push_back(v.toScreen(c));
      drawDashed(p, pts);
      one = pts;
    }
    if (picked.size() == 1) {
      drawHandles(p, one);
    } else {
      BedRect box = boundsOf(*picked[0]);
      for (const Json* s : picked) {
        const BedRect b = boundsOf(*s);
        box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
      }
      std::vector<QPointF> pts;
      for (const QPointF& c : rectCorners(box)) pts.push_back(v.toScreen(c));
      p.setPen(QPen(kOrange, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
      drawHandles(p, pts);
    }
  }

  if (scene.pen.size() >= 2) {
    QPolygonF line;
    for (const QPointF& b : scene.pen) line << v.toScreen(b);
    p.setPen(QPen(kOrange, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
  }
}
