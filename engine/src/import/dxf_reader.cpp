#include "import/dxf_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "command_table.h"
#include "import/outline_builder.h"

namespace orva {
namespace {

constexpr int kMaxInsertDepth = 16;
// Entities drawn (each block copy counted again): bounds the work of files
// whose blocks insert each other many times over.
constexpr size_t kMaxEntitiesDrawn = 4'000'000;
constexpr double kTolerance = 0.01;  // mm

struct Pair {
  int code;
  std::string value;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<Pair> tokenize(std::string_view bytes) {
  std::vector<Pair> pairs;
  size_t i = 0;
  auto nextLine = [&](std::string_view& line) {
    if (i >= bytes.size()) return false;
    size_t nl = bytes.find('\n', i);
    if (nl == std::string_view::npos) nl = bytes.size();
    line = trim(bytes.substr(i, nl - i));
    i = nl + 1;
    return true;
  };
  std::string_view codeLine, valueLine;
  while (nextLine(codeLine)) {
    if (!nextLine(valueLine)) break;
    char* end = nullptr;
    std::string code(codeLine);
    long c = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || *end != 0)
      throw CommandError("This DXF file can't be read: it is damaged or not a text DXF.");
    pairs.push_back({static_cast<int>(c), std::string(valueLine)});
    // What follows the end marker is not part of the drawing (mail
    // footers, padding, a second copy): it must not spoil the file.
    if (c == 0 && valueLine == "EOF") break;
  }
  return pairs;
}

double toNumber(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return 0.0;
  return finiteOrRefuse(v);
}

int toInt(const std::string& s) {
  double v = toNumber(s);
  return v > 2e9 ? 2000000000 : v < -2e9 ? -2000000000 : static_cast<int>(v);
}

// The AutoCAD colour index as red, green, blue. 1-9 are the named colours,
// 10-249 run through 24 hues in five shades each with a full and a pale
// tint, 250-255 are greys. Index 7 is drawn black: white on a white bed
// would be invisible, and CAD programs swap it on light backgrounds too.
std::string aciColour(int index) {
  static const int basic[10][3] = {{0, 0, 0},   {255, 0, 0},   {255, 255, 0}, {0, 255, 0},     {0, 255, 255},
                                   {0, 0, 255}, {255, 0, 255}, {0, 0, 0},     {128, 128, 128}, {192, 192, 192}};
  index = std::abs(index);  // a negative index marks a layer that is off; its colour still counts
  if (index >= 1 && index <= 9) return hexColour(basic[index][0], basic[index][1], basic[index][2]);
  if (index >= 250 && index <= 255) {
    static const int greys[6] = {51, 80, 105, 130, 190, 255};
    int g = greys[index - 250];
    return hexColour(g, g, g);
  }
  if (index < 10 || index > 255) return hexColour(0, 0, 0);
  const double hue = (index / 10 - 1) * 15.0;
  const int shade = (index % 10) / 2;
  const bool pale = index % 2 == 1;
  static const double values[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
  const double v = values[shade], s = pale ? 0.5 : 1.0;
  const double c = v * s, hp = hue / 60.0, x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (hp < 1) r = c, g = x;
  else if (hp < 2) r = x, g = c;
  else if (hp < 3) g = c, b = x;
  else if (hp < 4) g = x, b = c;
  else if (hp < 5) r = x, b = c;
  else r = c, b = x;
  // The standard table truncates (index 11 is FF7F7F, 12 is A50000).
  auto level = [](double f) { return int(f * 255 + 1e-9); };
  return hexColour(level(r + m), level(g + m), level(b + m));
}

struct Vec3 {
  double x, y, z;
};

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The direction of `v`, straight up when it has none. Scaled by its largest
// part first, so a normal written as (0, 0, 1e300) can't overflow.
Vec3 unit(Vec3 v) {
  const double big = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  if (!(big > 0) || !std::isfinite(big)) return {0, 0, 1};
  v = {v.x / big, v.y / big, v.z / big};
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}

// The map from an entity's object coordinates (in the plane at `elevation`
// along `normal`) to the world's x and y, by the arbitrary-axis rule of the
// format: the object's x axis is world y (or z, for normals away from the
// poles) crossed with the normal. Seen from above, a tilted circle is an
// ellipse and a normal pointing down mirrors x.
Affine objectToWorld(Vec3 normal, double elevation) {
  const Vec3 n = unit(normal);
  constexpr double kPole = 1.0 / 64;
  const Vec3 ax = unit(std::abs(n.x) < kPole && std::abs(n.y) < kPole ? cross({0, 1, 0}, n) : cross({0, 0, 1}, n));
  const Vec3 ay = unit(cross(n, ax));
  return {ax.x, ax.y, ay.x, ay.y, elevation * n.x, elevation * n.y};
}

// One entity as read: its type and its group codes in file order.
struct Entity {
  std::string type;
  std::vector<Pair> codes;
  std::vector<Entity> vertices;  // POLYLINE's VERTEX entities
  const std::string* get(int code) const {
    for (const auto& p : codes)
      if (p.code == code) return &p.value;
    return nullptr;
  }
  double num(int code, double fallback = 0) const {
    const std::string* v = get(code);
    return v ? toNumber(*v) : fallback;
  }
  int integer(int code, int fallback = 0) const {
    const std::string* v = get(code);
    return v ? toInt(*v) : fallback;
  }
  Vec3 extrusion() const { return {num(210, 0), num(220, 0), num(230, 1)}; }
  // Drawn on a layout sheet rather than in the model.
  bool inPaperSpace() const { return integer(67) == 1; }
};

bool isPaperSpaceBlock(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("*paper_space", 0) == 0;
}

struct Block {
  double baseX = 0, baseY = 0;
  std::vector<Entity> entities;
};

struct LayerInfo {
  std::string colour;
};

class DxfReader {
 public:
  explicit DxfReader(Drawing& out) : out_(out) {}
  void read(std::string_view bytes);

 private:
  // Reads entities from pairs[i] (at a code 0) until ENDSEC/ENDBLK.
  std::vector<Entity> entities(const std::vector<Pair>& pairs, size_t& i);
  void draw(const Entity& e, const Affine& m, const std::string& blockColour, int depth);
  std::string colourOf(const Entity& e, const std::string& blockColour) const;
  // False when the builder made nothing: the entity had no length.
  bool addSubpaths(OutlineBuilder& b, const std::string& colour);
  void polyline(const std::vector<Point>& pts, const std::vector<double>& bulges, bool closed, OutlineBuilder& b);
  void spline(const Entity& e, OutlineBuilder& b);
  void noteDropped();

  Drawing& out_;
  PointBudget budget_;
  double unitToMm_ = 1;
  std::unordered_map<std::string, Block> blocks_;
  std::unordered_map<std::string, LayerInfo> layers_;
  size_t drawn_ = 0;
  int element_ = 0;
  size_t emptyLines_ = 0, emptyShapes_ = 0, points_ = 0, paperSpace_ = 0;
  Affine toMm_{1, 0, 0, 1, 0, 0};
};

std::vector<Entity> DxfReader::entities(const std::vector<Pair>& pairs, size_t& i) {
  std::vector<Entity> out;
  Entity* polyline = nullptr;
  while (i < pairs.size()) {
    const Pair& p = pairs[i];
    if (p.code != 0) {
      ++i;
      continue;
    }
    if (p.value == "ENDSEC" || p.value == "ENDBLK" || p.value == "EOF") break;
    Entity e;
    e.type = p.value;
    ++i;
    while (i < pairs.size() && pairs[i].code != 0) e.codes.push_back(pairs[i++]);
    if (e.type == "VERTEX" && polyline) {
      polyline->vertices.push_back(std::move(e));
      continue;
    }
    if (e.type == "SEQEND") {
      polyline = nullptr;
      continue;
    }
    out.push_back(std::move(e));
    polyline = out.back().type == "POLYLINE" ? &out.back() : nullptr;
  }
  return out;
}

std::string DxfReader::colourOf(const Entity& e, const std::string& blockColour) const {
  if (const std::string* tc = e.get(420)) {
    long v = std::strtol(tc->c_str(), nullptr, 10);
    return hexColour(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
  }
  const int aci = e.integer(62, 256);
  if (aci == 0) return blockColour.empty() ? aciColour(7) : blockColour;  // BYBLOCK
  if (aci == 256) {                                                       // BYLAYER
    const std::string* layer = e.get(8);
    if (layer) {
      auto it = layers_.find(*layer);
      if (it != layers_.end()) return it->second.colour;
    }
    return aciColour(7);
  }
  return aciColour(aci);
}

bool DxfReader::addSubpaths(OutlineBuilder& b, const std::string& colour) {
  const int element = element_++;
  std::vector<Subpath> made = b.take();
  for (auto& sp : made) {
    DrawnPath p;
    p.points = std::move(sp.points);
    p.closed = sp.closed;
    p.colour = colour;
    p.element = element;
    p.stroke = colour;
    p.strokeWidth = 0.1;
    out_.paths.push_back(std::move(p));
  }
  return !made.empty();
}

void DxfReader::polyline(const std::vector<Point>& pts, const std::vector<double>& bulges, bool closed,
                         OutlineBuilder& b) {
  if (pts.empty()) return;
  b.moveTo(pts[0]);
  const size_t n = pts.size();
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Point a = pts[i], c = pts[(i + 1) % n];
    const double bulge = i < bulges.size() ? bulges[i] : 0;
    if (std::abs(bulge) < 1e-12 || !std::isfinite(bulge)) {
      b.lineTo(c);
      continue;
    }
    // A bulge is tan(θ/4) of the arc's included angle θ, positive turning
    // counter-clockwise.
    const double theta = 4 * std::atan(bulge);
    const double chord = std::hypot(c.x - a.x, c.y - a.y);
    if (chord < 1e-12) continue;
    const double r = chord / (2 * std::sin(std::abs(theta) / 2));
    b.arcTo(r, r, 0, std::abs(theta) > M_PI, theta > 0, c);
  }
  if (closed) b.close();
}

void DxfReader::spline(const Entity& e, OutlineBuilder& b) {
  const int degree = std::clamp(e.integer(71, 3), 1, 10);
  std::vector<double> knots, weights;
  std::vector<Point> ctrl, fit;
  for (size_t k = 0; k < e.codes.size(); ++k) {
    const Pair& p = e.codes[k];
    if (p.code == 40) knots.push_back(toNumber(p.value));
    else if (p.code == 41) weights.push_back(toNumber(p.value));
    else if (p.code == 10) ctrl.push_back({toNumber(p.value), 0});
    else if (p.code == 20 && !ctrl.empty()) ctrl.back().y = toNumber(p.value);
    else if (p.code == 11) fit.push_back({toNumber(p.value), 0});
    else if (p.code == 21 && !fit.empty()) fit.back().y = toNumber(p.value);
  }
  const bool closed = (e.integer(70) & 1) != 0;
  const size_t n = ctrl.size();
  if (n < size_t(degree) + 1 || knots.size() != n + degree + 1) {
    // No usable control net: the fit points are the best guide there is.
    const auto& pts = n >= 2 ? ctrl : fit;
    if (pts.size() < 2) return;
    b.moveTo(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) b.lineTo(pts[i]);
    if (closed) b.close();
    return;
  }
  if (weights.size() != n) weights.assign(n, 1.0);
  // de Boor's algorithm, rational, in the knot span the caller names: the
  // samples run through the spans in order, so no search and no allocation
  // per sample keeps a spline of any size linear.
  std::vector<double> x(degree + 1), y(degree + 1), w(degree + 1);
  auto eval = [&](double t, size_t span) {
    for (int j = 0; j <= degree; ++j) {
      const size_t idx = span - degree + j;
      w[j] = weights[idx];
      x[j] = ctrl[idx].x * w[j];
      y[j] = ctrl[idx].y * w[j];
    }
    for (int r = 1; r <= degree; ++r)
      for (int j = degree; j >= r; --j) {
        const size_t idx = span - degree + j;
        const double den = knots[idx + degree - r + 1] - knots[idx];
        const double a = den > 0 ? (t - knots[idx]) / den : 0;
        x[j] = (1 - a) * x[j - 1] + a * x[j];
        y[j] = (1 - a) * y[j - 1] + a * y[j];
        w[j] = (1 - a) * w[j - 1] + a * w[j];
      }
    const double ww = w[degree] != 0 ? w[degree] : 1;
    return Point{x[degree] / ww, y[degree] / ww};
  };
  const double t0 = knots[degree], t1 = knots[n];
  if (!(t1 > t0)) return;
  // Steps per knot span from the control net's size in mm: fine enough for
  // the tolerance, never a flood.
  double netLength = 0;
  for (size_t i = 1; i < n; ++i) netLength += std::hypot(ctrl[i].x - ctrl[i - 1].x, ctrl[i].y - ctrl[i - 1].y);
  netLength *= unitToMm_;
  const size_t spans = n - degree;
  const int perSpan = std::clamp(static_cast<int>(std::ceil(std::sqrt(netLength / spans / kTolerance))), 4, 256);
  // The first span of any length holds the start.
  size_t first = size_t(degree);
  while (first + 1 < n && !(knots[first + 1] > knots[first])) ++first;
  b.moveTo(eval(t0, first));
  for (size_t s = 0; s < spans; ++s) {
    const double a = knots[degree + s], c = knots[degree + s + 1];
    if (!(c > a)) continue;
    for (int k = 1; k <= perSpan; ++k) b.lineTo(eval(a + (c - a) * k / perSpan, size_t(degree) + s));
  }
  if (closed) b.close();
}

void DxfReader::draw(const Entity& e, const Affine& m, const std::string& blockColour, int depth) {
  if (++drawn_ > kMaxEntitiesDrawn)
    throw CommandError("This drawing repeats its blocks too often for Orva to import it.");
  if (e.inPaperSpace()) {
    ++paperSpace_;
    return;
  }
  const std::string colour = colourOf(e, blockColour);
  // Arcs, circles, 2D polylines and inserts lie in their own object plane;
  // lines, ellipses, splines, points and 3D polylines are already in world
  // coordinates whatever their extrusion says.
  const bool objectCoordinates = e.type == "CIRCLE" || e.type == "ARC" || e.type == "LWPOLYLINE" ||
                                 e.type == "INSERT" || (e.type == "POLYLINE" && !(e.integer(70) & 8));
  Affine mm = m;
  if (objectCoordinates) mm = compose(m, objectToWorld(e.extrusion(), e.type == "LWPOLYLINE" ? e.num(38) : e.num(30)));
  OutlineBuilder b(mm, budget_, kTolerance);
  const Point p10{e.num(10), e.num(20)};
  if (e.type == "LINE") {
    const Point a = transformPoint(m, p10), z = transformPoint(m, {e.num(11), e.num(21)});
    if (a.x == z.x && a.y == z.y) {
      ++emptyLines_;
      return;
    }
    b.moveTo(p10);
    b.lineTo({e.num(11), e.num(21)});
  } else if (e.type == "CIRCLE") {
    // A negative radius is drawn as its size, as CAD programs do.
    const double r = std::abs(e.num(40));
    if (r == 0) {
      ++emptyShapes_;
      return;
    }
    b.ellipse(p10, r, r, 0, 0, 2 * M_PI, true);
    b.close();
  } else if (e.type == "ARC") {
    const double r = std::abs(e.num(40));
    if (r == 0) {
      ++emptyShapes_;
      return;
    }
    double a0 = e.num(50) * M_PI / 180, a1 = e.num(51) * M_PI / 180;
    while (a1 <= a0) a1 += 2 * M_PI;
    b.ellipse(p10, r, r, 0, a0, a1, true);
  } else if (e.type == "ELLIPSE") {
    // Centre and major axis are world points; the minor axis is the
    // normal crossed with the major, so a normal pointing down runs the
    // ellipse the other way round, and a tilted one squeezes it.
    const Vec3 major{e.num(11), e.num(21), e.num(31)};
    const double ratio = std::abs(e.num(40, 1));
    if (std::hypot(major.x, major.y, major.z) <= 0 || ratio == 0) {
      ++emptyShapes_;
      return;
    }
    const Vec3 minor = cross(unit(e.extrusion()), major);
    const Affine unitCircleToWorld{major.x, major.y, ratio * minor.x, ratio * minor.y, p10.x, p10.y};
    OutlineBuilder onPlane(compose(m, unitCircleToWorld), budget_, kTolerance);
    double a0 = e.num(41, 0), a1 = e.num(42, 2 * M_PI);
    if (a1 - a0 > 1e6) a1 = a0 + 2 * M_PI;  // more turns than that are one whole turn
    while (a1 <= a0) a1 += 2 * M_PI;
    const bool full = std::abs(a1 - a0 - 2 * M_PI) < 1e-9;
    onPlane.ellipse({0, 0}, 1, 1, 0, a0, a1, true);
    if (full) onPlane.close();
    if (!addSubpaths(onPlane, colour)) ++emptyShapes_;
    return;
  } else if (e.type == "LWPOLYLINE") {
    std::vector<Point> pts;
    std::vector<double> bulges;
    for (const auto& p : e.codes) {
      if (p.code == 10) {
        pts.push_back({toNumber(p.value), 0});
        bulges.push_back(0);
      } else if (p.code == 20 && !pts.empty()) {
        pts.back().y = toNumber(p.value);
      } else if (p.code == 42 && !bulges.empty()) {
        bulges.back() = toNumber(p.value);
      }
    }
    polyline(pts, bulges, (e.integer(70) & 1) != 0, b);
    if (!addSubpaths(b, colour)) ++emptyShapes_;
    return;
  } else if (e.type == "POLYLINE") {
    const int flags = e.integer(70);
    if (flags & (16 | 64)) {
      ++out_.leftOut["mesh"];
      return;
    }
    std::vector<Point> pts;
    std::vector<double> bulges;
    for (const auto& v : e.vertices) {
      if (v.integer(70) & 16) continue;  // a spline frame's control point, not on the curve
      pts.push_back({v.num(10), v.num(20)});
      bulges.push_back(v.num(42));
    }
    polyline(pts, bulges, (flags & 1) != 0, b);
    if (!addSubpaths(b, colour)) ++emptyShapes_;
    return;
  } else if (e.type == "SPLINE") {
    spline(e, b);
  } else if (e.type == "INSERT") {
    const std::string* name = e.get(2);
    if (!name || depth >= kMaxInsertDepth) return;
    auto it = blocks_.find(*name);
    if (it == blocks_.end()) return;
    const Block& block = it->second;
    const double sx = e.num(41, 1), sy = e.num(42, 1), rot = e.num(50) * M_PI / 180;
    const int cols = std::clamp(e.integer(70, 1), 1, 10000), rows = std::clamp(e.integer(71, 1), 1, 10000);
    const double dc = e.num(44), dr = e.num(45);
    const double c = std::cos(rot), s = std::sin(rot);
    const std::string insertColour = colour;
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < cols; ++col) {
        // The array steps along the insert's own rotated axes.
        const double ox = col * dc, oy = row * dr;
        const Affine local{c * sx,
                           s * sx,
                           -s * sy,
                           c * sy,
                           p10.x + c * ox - s * oy - (c * sx * block.baseX - s * sy * block.baseY),
                           p10.y + s * ox + c * oy - (s * sx * block.baseX + c * sy * block.baseY)};
        const Affine next = compose(mm, local);
        for (const auto& child : block.entities) draw(child, next, insertColour, depth + 1);
      }
    return;
  } else if (e.type == "TEXT" || e.type == "MTEXT" || e.type == "ATTRIB" || e.type == "ATTDEF") {
    ++out_.leftOut["text"];
    return;
  } else if (e.type == "HATCH" || e.type == "SOLID") {
    ++out_.leftOut["fill"];
    return;
  } else if (e.type == "DIMENSION") {
    ++out_.leftOut["dimension"];
    return;
  } else if (e.type == "POINT") {
    ++points_;
    return;
  } else if (e.type == "VIEWPORT") {
    return;
  } else {
    ++out_.leftOut["other"];
    return;
  }
  addSubpaths(b, colour);
}

void DxfReader::read(std::string_view bytes) {
  if (bytes.size() >= 22 && std::memcmp(bytes.data(), "AutoCAD Binary DXF", 18) == 0)
    throw CommandError("This is a binary DXF file; save it as a text (ASCII) DXF and import that.");
  std::vector<Pair> pairs = tokenize(bytes);
  bool sawSection = false;
  int insUnits = 0;
  std::vector<Entity> top;
  size_t i = 0;
  while (i < pairs.size()) {
    if (pairs[i].code == 0 && pairs[i].value == "SECTION" && i + 1 < pairs.size() && pairs[i + 1].code == 2) {
      sawSection = true;
      const std::string name = pairs[i + 1].value;
      i += 2;
      if (name == "HEADER") {
        while (i < pairs.size() && !(pairs[i].code == 0 && pairs[i].value == "ENDSEC")) {
          if (pairs[i].code == 9 && pairs[i].value == "$INSUNITS" && i + 1 < pairs.size())
            insUnits = toInt(pairs[i + 1].value);
          ++i;
        }
      } else if (name == "TABLES") {
        while (i < pairs.size() && !(pairs[i].code == 0 && pairs[i].value == "ENDSEC")) {
          if (pairs[i].code == 0 && pairs[i].value == "LAYER") {
            ++i;
            std::string layerName;
            std::string colour = aciColour(7);
            while (i < pairs.size() && pairs[i].code != 0) {
              if (pairs[i].code == 2) layerName = pairs[i].value;
              if (pairs[i].code == 62) colour = aciColour(toInt(pairs[i].value));
              if (pairs[i].code == 420) {
                long v = std::strtol(pairs[i].value.c_str(), nullptr, 10);
                colour = hexColour(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
              }
              ++i;
            }
            layers_[layerName] = {colour};
            continue;
          }
          ++i;
        }
      } else if (name == "BLOCKS") {
        while (i < pairs.size() && !(pairs[i].code == 0 && pairs[i].value == "ENDSEC")) {
          if (pairs[i].code == 0 && pairs[i].value == "BLOCK") {
            ++i;
            std::string blockName;
            Block block;
            while (i < pairs.size() && pairs[i].code != 0) {
              if (pairs[i].code == 2) blockName = pairs[i].value;
              if (pairs[i].code == 10) block.baseX = toNumber(pairs[i].value);
              if (pairs[i].code == 20) block.baseY = toNumber(pairs[i].value);
              ++i;
            }
            block.entities = entities(pairs, i);
            if (i < pairs.size() && pairs[i].value == "ENDBLK") ++i;
            // Layout sheets are not the model: an insert of one draws nothing.
            if (isPaperSpaceBlock(blockName)) block.entities.clear();
            blocks_[blockName] = std::move(block);
            continue;
          }
          ++i;
        }
      } else if (name == "ENTITIES") {
        auto es = entities(pairs, i);
        top.insert(top.end(), std::make_move_iterator(es.begin()), std::make_move_iterator(es.end()));
      }
      while (i < pairs.size() && !(pairs[i].code == 0 && (pairs[i].value == "ENDSEC" || pairs[i].value == "EOF"))) ++i;
      if (i < pairs.size() && pairs[i].value == "ENDSEC") ++i;
      continue;
    }
    ++i;
  }
  if (!sawSection) throw CommandError("This file is not a DXF drawing.");
  switch (insUnits) {
    case 1:
      unitToMm_ = 25.4;
      break;
    case 2:
      unitToMm_ = 304.8;
      break;
    case 3:
      unitToMm_ = 1609344;
      break;
    case 5:
      unitToMm_ = 10;
      break;
    case 6:
      unitToMm_ = 1000;
      break;
    case 7:
      unitToMm_ = 1e6;
      break;
    case 8:
      unitToMm_ = 25.4e-6;
      break;
    case 9:
      unitToMm_ = 0.0254;
      break;
    case 10:
      unitToMm_ = 914.4;
      break;
    case 11:
      unitToMm_ = 1e-7;
      break;
    case 12:
      unitToMm_ = 1e-6;
      break;
    case 13:
      unitToMm_ = 1e-3;
      break;
    case 14:
      unitToMm_ = 100;
      break;
    default:
      unitToMm_ = 1;
      break;
  }
  if (insUnits == 0) out_.notes.push_back("The drawing doesn't say its units; Orva read them as millimetres.");
  toMm_ = {unitToMm_, 0, 0, unitToMm_, 0, 0};
  for (const auto& e : top) draw(e, toMm_, std::string(), 0);
  noteDropped();
}

void DxfReader::noteDropped() {
  std::vector<std::string> parts;
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (emptyLines_) parts.push_back(count(emptyLines_, "line of no length", "lines of no length"));
  if (emptyShapes_)
    parts.push_back(count(emptyShapes_, "curve or outline of no size", "curves or outlines of no size"));
  if (points_) parts.push_back(count(points_, "point", "points"));
  if (!parts.empty()) {
    std::string list = parts.back();
    if (parts.size() > 1) {
      list = parts[0];
      for (size_t k = 1; k + 1 < parts.size(); ++k) list += ", " + parts[k];
      list += " and " + parts.back();
    }
    out_.notes.push_back("Orva left out " + list + ": there is nothing in them to burn.");
  }
  if (paperSpace_)
    out_.notes.push_back("Orva imported the model only and left out " +
                         count(paperSpace_, "object of a paper layout.", "objects of paper layouts."));
}

}  // namespace

Drawing readDxf(std::string_view bytes) {
  Drawing out;
  DxfReader(out).read(bytes);
  return out;
}

}  // namespace orva
