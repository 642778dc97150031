#include "design/canvas_painter.h"

#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "theme.h"
#include "view_access.h"

namespace {
const QColor kBackground{0xE5, 0xE5, 0xEA};
const QColor kMinorGrid{0x3C, 0x3C, 0x43, 23};  // alpha 0.09
const QColor kMajorGrid{0x3C, 0x3C, 0x43, 54};  // alpha 0.21
constexpr double kOriginArm = 18;
constexpr double kAnchorArm = 14;
constexpr double kAnchorRadius = 6;
constexpr double kHandleRadius = 7;
constexpr double kLineWidth = 1.25;
constexpr double kMovingLineWidth = 1;  // the lighter line of a moving view
// From this many shapes on, or lines this long in pixels, the scene's lines
// are drawn in bands of rows on several threads.
constexpr size_t kBandedShapes = 200;
constexpr double kBandedPixels = 20000;
constexpr int kMostBands = 16;

// Whether the bed shows a camera picture under it.
bool showsUnderlay(const CanvasPainter::Scene& scene) { return scene.underlay && !scene.underlay->isNull(); }

// The viewport as a painter transform: drawing units are bed mm with y up.
QTransform bedToScreen(const BedViewport& v) {
  QTransform t;
  t.translate(v.offset.x(), v.offset.y() + v.bedHeight * v.scale);
  t.scale(v.scale, -v.scale);
  return t;
}

std::array<double, 6> transformOf(const Json& shape) {
  std::array<double, 6> t{1, 0, 0, 1, 0, 0};
  const Json& given = member(shape, "transform");
  if (given.is_array() && given.size() >= 6)
    for (size_t i = 0; i < 6; ++i) t[i] = num(given[i]);
  return t;
}

// A fast running hash of the scene's unselected part: FNV-1a's step over
// eight bytes at a time, each step's high bits folded down so that every
// byte reaches every bit; the tail goes in with its length.
struct Hash {
  quint64 h = 1469598103934665603ull;
  void word(quint64 w) {
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 29;
  }
  void bytes(const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (; n >= 8; p += 8, n -= 8) {
      quint64 w;
      std::memcpy(&w, p, 8);
      word(w);
    }
    quint64 tail = 0;
    std::memcpy(&tail, p, n);
    word(tail ^ (static_cast<quint64>(n) << 56));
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
    p.setPen(QPen(OrvaColour::accent, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(q, kHandleRadius, kHandleRadius);
  }
}

// The material outline: dashes of 8 points with gaps of 5 measured along the
// whole closed contour from its first point.
void drawMaterial(QPainter& p, const std::vector<QPointF>& pts) {
  p.setPen(QPen(OrvaColour::green, 2));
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

// Where the grid goes: the bed of W x H mm in the view, onto an image whose
// top-left pixel is the canvas's device pixel `origin`.
struct GridPlace {
  const BedViewport& view;
  double W, H, dpr;
  QPoint origin;
};

// Adds to each cell of `cover` how much of it [from, to] spans.
void addSpan(std::vector<float>& cover, double from, double to) {
  const int first = std::max(0, static_cast<int>(std::floor(from)));
  const int last = std::min(static_cast<int>(cover.size()) - 1, static_cast<int>(std::floor(to)));
  for (int i = first; i <= last; ++i)
    cover[i] += static_cast<float>(std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
}

// One weight of the grid, straight into the image's premultiplied pixels:
// the bed-long lines along y, then those along x, `width` points wide with
// square ends, each blended as QPainter's antialiased line of that pen
// blends it (a line thinner than a pixel is drawn a pixel wide and that much
// fainter; where two lines cross, the pixel takes both). Every line runs
// along a pixel axis, so a line's cover of a pixel is the product of its
// column's and its row's; QPainter's lines of the whole bed take longer than
// the rest of a frame.
void blendGrid(QImage& image, const GridPlace& at, const std::vector<double>& xs, const std::vector<double>& ys,
               QColor colour, double width) {
  const int cols = image.width(), rows = image.height();
  if (cols <= 0 || rows <= 0 || (xs.empty() && ys.empty())) return;
  const double pixels = width * at.dpr, half = std::max(pixels, 1.0) / 2;
  const float weight = static_cast<float>(std::min(pixels, 1.0));
  auto column = [&](double x) { return at.view.toScreen({x, 0}).x() * at.dpr - at.origin.x(); };
  auto row = [&](double y) { return at.view.toScreen({0, y}).y() * at.dpr - at.origin.y(); };
  // Across: each column's cover by the lines along y, each row's by the
  // lines along x; along: how much of a row (a column) the lines along y
  // (along x) reach, their ends included.
  std::vector<float> acrossX(cols, 0), alongX(cols, 0), acrossY(rows, 0), alongY(rows, 0);
  for (double x : xs) addSpan(acrossX, column(x) - half, column(x) + half);
  for (double y : ys) addSpan(acrossY, row(y) - half, row(y) + half);
  const double top = std::min(row(0), row(at.H)), bottom = std::max(row(0), row(at.H));
  const double left = std::min(column(0), column(at.W)), right = std::max(column(0), column(at.W));
  if (!xs.empty()) addSpan(alongY, top - half, bottom + half);
  if (!ys.empty()) addSpan(alongX, left - half, right + half);
  std::vector<int> lineColumns;
  for (int c = 0; c < cols; ++c) {
    acrossX[c] = std::min(acrossX[c], 1.0f) * weight;
    if (acrossX[c] > 0) lineColumns.push_back(c);
  }
  const uint32_t r = colour.red(), g = colour.green(), b = colour.blue();
  const float alpha = static_cast<float>(colour.alpha());
  // Each channel becomes (source * a + below * (255 - a) + 127) / 255, two
  // channels at a time in the halves of a word: what the colour adds at
  // each alpha is made once, and the division by 255 is
  // (x + 1 + (x >> 8)) >> 8, exact below 65535 (the sums stay below 65153).
  std::array<uint32_t, 256> addRB, addAG;
  for (uint32_t a = 0; a < 256; ++a) {
    addRB[a] = ((r * a + 127) << 16) | (b * a + 127);
    addAG[a] = ((255 * a + 127) << 16) | (g * a + 127);
  }
  auto blend = [&](uint32_t& pixel, float cover) {
    const int a = static_cast<int>(alpha * std::min(cover, 1.0f) + 0.5f);
    if (a <= 0) return;
    const uint32_t keep = 255 - static_cast<uint32_t>(a);
    auto divide = [](uint32_t x) { return ((x + 0x00010001u + ((x >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu; };
    const uint32_t rb = divide((pixel & 0x00ff00ffu) * keep + addRB[a]);
    const uint32_t ag = divide(((pixel >> 8) & 0x00ff00ffu) * keep + addAG[a]);
    pixel = (ag << 8) | rb;
  };
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  for (int y = 0; y < rows; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(bits + y * stride);
    const float along = alongY[y], across = std::min(acrossY[y], 1.0f) * weight;
    if (along > 0)
      for (int x : lineColumns) blend(line[x], acrossX[x] * along);
    if (across > 0)
      for (int x = 0; x < cols; ++x)
        if (alongX[x] > 0) blend(line[x], across * alongX[x]);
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

namespace {
// The squared distance of `q` to the segment from `p` along `d` (len2 = d.d).
// Distance to the segment, not the line: a closed loop ends where it starts.
double distanceToSegment2(QPointF q, QPointF p, QPointF d, double len2) {
  q -= p;
  const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(q, d) / len2, 0.0, 1.0) : 0.0;
  const QPointF off = q - d * t;
  return QPointF::dotProduct(off, off);
}

// distanceToSegment2 of `count` points into `out`, two at a time where there
// are lanes for it, each lane the very arithmetic of one point alone: the
// thinning of every shown shape after a zoom waits on the divisions.
void distancesToSegment2(const QPointF* q, size_t count, QPointF p, QPointF d, double len2, double* out) {
  size_t i = 0;
#if defined(__SSE2__)
  if (len2 > 0) {
    const __m128d px = _mm_set1_pd(p.x()), py = _mm_set1_pd(p.y()), dx = _mm_set1_pd(d.x()), dy = _mm_set1_pd(d.y());
    const __m128d length2 = _mm_set1_pd(len2), zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
    static_assert(sizeof(QPointF) == 2 * sizeof(double));
    const auto* xy = reinterpret_cast<const double*>(q);
    for (; i + 1 < count; i += 2) {
      const __m128d first = _mm_loadu_pd(xy + 2 * i), second = _mm_loadu_pd(xy + 2 * i + 2);
      const __m128d qx = _mm_sub_pd(_mm_unpacklo_pd(first, second), px);
      const __m128d qy = _mm_sub_pd(_mm_unpackhi_pd(first, second), py);
      const __m128d along = _mm_div_pd(_mm_add_pd(_mm_mul_pd(qx, dx), _mm_mul_pd(qy, dy)), length2);
      const __m128d t = _mm_min_pd(_mm_max_pd(along, zero), one);
      const __m128d ox = _mm_sub_pd(qx, _mm_mul_pd(dx, t)), oy = _mm_sub_pd(qy, _mm_mul_pd(dy, t));
      _mm_storeu_pd(out + i, _mm_add_pd(_mm_mul_pd(ox, ox), _mm_mul_pd(oy, oy)));
    }
  }
#endif
  for (; i < count; ++i) out[i] = distanceToSegment2(q[i], p, d, len2);
}
}  // namespace

std::vector<QPointF> thinned(const std::vector<QPointF>& pts, double tolerance) {
  const size_t n = pts.size();
  if (n <= 2 || !(tolerance > 0)) return pts;
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  std::vector<std::pair<size_t, size_t>> spans{{0, n - 1}};
  std::vector<double> distances(n);
  const double limit = tolerance * tolerance;
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    if (b <= a + 1) continue;
    const QPointF p = pts[a], d = pts[b] - p;
    distancesToSegment2(pts.data() + a + 1, b - a - 1, p, d, QPointF::dotProduct(d, d), distances.data());
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double dist = distances[i - a - 1];
      if (dist > worst) {
        worst = dist;
        at = i;
      }
    }
    if (worst > limit) {
      keep[at] = 1;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
  std::vector<QPointF> out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

std::vector<double> thinningThresholds(const std::vector<QPointF>& pts) {
  const size_t n = pts.size();
  std::vector<double> out(n, 0);
  if (n == 0) return out;
  out[0] = out[n - 1] = std::numeric_limits<double>::infinity();
  // Each span's split point is the one thinned() would take, whatever the
  // tolerance; the span's own distances go into its interior's slots until
  // its splits overwrite them (every slot inside a span is still free, as
  // spans never overlap), which saves a buffer per polyline.
  struct Span {
    size_t a, b;
    double reach;  // the smallest split distance above the span
  };
  std::vector<Span> spans{{0, n - 1, std::numeric_limits<double>::infinity()}};
  while (!spans.empty()) {
    const Span s = spans.back();
    spans.pop_back();
    if (s.b <= s.a + 1) continue;
    const QPointF p = pts[s.a], d = pts[s.b] - p;
    distancesToSegment2(pts.data() + s.a + 1, s.b - s.a - 1, p, d, QPointF::dotProduct(d, d), out.data() + s.a + 1);
    double worst = -1;
    size_t at = s.a;
    for (size_t i = s.a + 1; i < s.b; ++i) {
      if (out[i] > worst) {
        worst = out[i];
        at = i;
      }
    }
    // No tolerance is below zero: a span whose points all lie on its chord
    // is never split, so they are dropped at every tolerance that drops any.
    if (!(worst > 0)) {
      std::fill(out.begin() + s.a + 1, out.begin() + s.b, 0.0);
      continue;
    }
    out[at] = std::min(worst, s.reach);
    spans.push_back({s.a, at, out[at]});
    spans.push_back({at, s.b, out[at]});
  }
  return out;
}

namespace {
// Sets the bits, from bits[0]'s lowest on, of the `n` points thinned() keeps
// at `tolerance`; leaves every other bit of their words as it was.
void markKept(size_t n, const double* thresholds, double tolerance, quint64* bits) {
  auto keep = [bits](size_t i) { bits[i / 64] |= quint64(1) << (i % 64); };
  if (n <= 2 || !(tolerance > 0)) {
    for (size_t i = 0; i < n; ++i) keep(i);
    return;
  }
  const double limit = tolerance * tolerance;
  keep(0);
  for (size_t i = 1; i + 1 < n; ++i)
    if (thresholds[i] > limit) keep(i);
  keep(n - 1);
}

size_t wordsFor(size_t n) { return (n + 63) / 64; }

size_t countKept(const quint64* bits, size_t n) {
  size_t kept = 0;
  for (size_t w = 0; w < wordsFor(n); ++w) kept += std::popcount(bits[w]);
  return kept;
}

// Calls `take` with the index of every set bit, in order.
template <class Take>
void forKept(const quint64* bits, size_t n, Take&& take) {
  for (size_t w = 0; w < wordsFor(n); ++w)
    for (quint64 word = bits[w]; word; word &= word - 1) take(w * 64 + std::countr_zero(word));
}

// The points whose bits are set, each through `map`, in place of what `out`
// held: its room is kept from one polyline to the next.
template <class Map>
void keptInto(const std::vector<QPointF>& pts, const quint64* bits, QPolygonF& out, Map&& map) {
  out.resize(countKept(bits, pts.size()));
  QPointF* to = out.data();
  forKept(bits, pts.size(), [&](size_t i) { *to++ = map(pts[i]); });
}
}  // namespace

std::vector<QPointF> thinned(const std::vector<QPointF>& pts, const std::vector<double>& thresholds, double tolerance) {
  const size_t n = pts.size();
  std::vector<quint64> bits(wordsFor(n), 0);
  markKept(n, thresholds.data(), tolerance, bits.data());
  std::vector<QPointF> out;
  out.reserve(countKept(bits.data(), n));
  forKept(bits.data(), n, [&](size_t i) { out.push_back(pts[i]); });
  return out;
}

namespace {
// How far a shape's transform stretches its units at most.
double stretchOf(const std::array<double, 6>& t) {
  const double a = t[0] * t[0] + t[1] * t[1], c = t[2] * t[2] + t[3] * t[3], b = t[0] * t[2] + t[1] * t[3];
  return std::sqrt((a + c) / 2 + std::sqrt((a - c) * (a - c) / 4 + b * b));
}

// Detail levels: level k serves every zoom at which one unit of the shape
// covers between 2^k and 2^(k+1) pixels, thinned to a quarter pixel at the
// top of that range, so a zoom redraw reuses the thinned paths until it
// crosses a power of two.
constexpr double kThinPixels = 0.25;
constexpr int kFinestLevel = 24;
int levelFor(double pixelsPerUnit) {
  if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) return kFinestLevel;
  return std::clamp(static_cast<int>(std::floor(std::log2(pixelsPerUnit))), -kFinestLevel, kFinestLevel);
}
}  // namespace

CanvasPainter::ShapePaths* CanvasPainter::pathsOf(const Json& shape, const Scene& scene) {
  const std::string& id = textRef(shape, "id");
  // Named by a view of its text: found by a C string, the name is measured
  // again against each member, for every shape on every new view.
  auto inlineLines = shape.find(std::string_view("lines"));
  std::shared_ptr<const ShapeLines> cached;
  if (inlineLines == shape.end()) {
    if (scene.lines) cached = scene.lines(id);
    // Its entry stays: a shape drawn this paint may share the id, and
    // forgetGone() lets go of entries whose id left the view.
    if (!cached) return nullptr;
  }
  const Json& lines = cached ? cached->lines : *inlineLines;
  auto& entry = paths_[id];
  // A cached entry is its own revision; inline lines are named by their
  // revision, or compared by value when they have none.
  bool same = false;
  if (entry.built) {
    if (cached) same = entry.cached == cached;
    else {
      const std::string& rev = textRef(shape, "rev");
      same = !entry.cached && (rev.empty() ? entry.lines == lines : entry.rev == rev);
    }
  }
  if (!same) {
    ++pathBuilds_;
    entry = ShapePaths{};
    entry.built = true;
    entry.cached = cached;
    if (!cached) {
      entry.rev = textOf(shape, "rev");
      if (entry.rev.empty()) entry.lines = lines;
    }
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    if (lines.is_array())
      for (const auto& line : lines) {
        const Json& pts = listOr(line, "points");
        if (pts.size() < 4) continue;
        Polyline poly;
        const std::string layer = textOf(line, "layer");
        auto closed = line.find("closed");
        poly.closed = closed != line.end() && closed->is_boolean() && closed->get<bool>();
        poly.points.reserve(pts.size() / 2);
        for (size_t i = 0; i + 1 < pts.size(); i += 2) {
          const double x = num(pts[i]), y = num(pts[i + 1]);
          poly.points.emplace_back(x, y);
          if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
          }
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
        poly.firstWord = entry.words;
        entry.words += wordsFor(poly.points.size());
        auto on = std::find_if(entry.layers.begin(), entry.layers.end(),
                               [&](const ShapeLayer& l) { return l.layer == layer; });
        if (on == entry.layers.end()) on = entry.layers.insert(on, {layer, {}});
        on->lines.push_back(entry.polylines.size());
        entry.polylines.push_back(std::move(poly));
      }
    entry.box = any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
  }
  return &entry;
}

void CanvasPainter::thinAt(ShapePaths& entry, int level) {
  Detail& detail = entry.detail;
  detail.built = true;
  detail.level = level;
  detail.tints.assign(entry.layers.size(), std::nullopt);
  detail.kept.assign(entry.words, 0);  // the words of a detail thinned before, when there was one
  const double tolerance = level >= kFinestLevel ? 0 : kThinPixels / std::ldexp(1.0, level + 1);
  for (Polyline& poly : entry.polylines) {
    if (tolerance > 0 && poly.thresholds.empty()) poly.thresholds = thinningThresholds(poly.points);
    markKept(poly.points.size(), poly.thresholds.data(), tolerance, detail.kept.data() + poly.firstWord);
  }
}

void CanvasPainter::buildTint(ShapePaths& entry, size_t layer) {
  QPainterPath& path = entry.detail.tints[layer].emplace();
  path.setFillRule(Qt::OddEvenFill);
  QPolygonF line;
  for (size_t i : entry.layers[layer].lines) {
    const Polyline& poly = entry.polylines[i];
    keptInto(poly.points, entry.detail.kept.data() + poly.firstWord, line, [](QPointF q) { return q; });
    path.addPolygon(line);
    if (poly.closed) path.closeSubpath();
  }
}

void CanvasPainter::drawPictures(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes) {
  const Json& view = *scene.view;
  const QTransform base = p.transform();  // a part of the canvas drawn on its own is shifted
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
    const QTransform toScreen =
        QTransform(1, 0, 0, -1, 0, h) * QTransform(t[0], t[1], t[2], t[3], t[4], t[5]) * bedToScreen(scene.viewport);
    p.save();
    if (const QImage* scaled = scaledPicture(textRef(*s, "id"), *image, toScreen, w, h, scene.moving)) {
      // Drawn pixel for pixel: the copy is already the size the view shows it at.
      const QRectF at = (toScreen * QTransform::fromScale(dpr_, dpr_)).mapRect(QRectF(0, 0, w, h));
      p.setTransform(base);
      p.drawImage(QPointF(std::round(at.x()), std::round(at.y())) / dpr_, *scaled);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.setTransform(toScreen * base);
      p.drawImage(QRectF(0, 0, w, h), *image);
    }
    p.restore();
  }
}

const QImage* CanvasPainter::scaledPicture(const std::string& id, const QImage& image, const QTransform& toScreen,
                                           double w, double h, bool moving) {
  // Only an upright, unmirrored picture is a plain scaled copy; one the view
  // shows larger than twice the canvas is drawn through the transform, as
  // is every other.
  constexpr double kUpright = 1e-9;
  if (std::abs(toScreen.m12()) > kUpright || std::abs(toScreen.m21()) > kUpright || toScreen.m11() <= 0 ||
      toScreen.m22() <= 0 || !(w > 0) || !(h > 0))
    return nullptr;
  const QSize size(static_cast<int>(std::lround(w * toScreen.m11() * dpr_)),
                   static_cast<int>(std::lround(h * toScreen.m22() * dpr_)));
  if (size.isEmpty() || static_cast<double>(size.width()) * size.height() > 2.0 * canvasPixels_) return nullptr;
  auto it = scaled_.find(id);
  if (it != scaled_.end() && it->second.source == image.cacheKey() && it->second.image.size() == size)
    return &it->second.image;
  // While the view moves each frame has its own size: not worth a copy.
  if (moving) return nullptr;
  ++pictureScales_;
  QImage copy = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  copy.setDevicePixelRatio(dpr_);
  auto& entry = scaled_[id];
  entry = {image.cacheKey(), std::move(copy)};
  return &entry.image;
}

void CanvasPainter::drawLines(QPainter& p, QImage& target, QPoint origin, const Scene& scene,
                              const std::vector<Drawable>& shapes, std::optional<QSize> bed) {
  const Json& layers = listOr(*scene.view, "layers");
  std::unordered_map<std::string, LayerLook> looks;
  for (const auto& l : layers) {
    const std::string id = textOf(l, "id");
    if (looks.count(id)) continue;  // the first layer with an id rules
    auto vis = l.find("visible");
    looks[id] = {vis != l.end() && vis->is_boolean() && vis->get<bool>(), hexColour(textOf(l, "colorHex")),
                 textOf(l, "mode") == "fill"};
  }
  const QTransform screen = bedToScreen(scene.viewport);
  const double pixels = scene.viewport.scale * dpr_;
  // Canvas points to the target's pixels.
  const QTransform toTarget = QTransform::fromScale(dpr_, dpr_) * QTransform::fromTranslate(-origin.x(), -origin.y());
  const QRect targetRect(QPoint(0, 0), target.size());
  // A line's width reaches a little past its points.
  const QRectF canvas = QRectF(QPointF(origin) / dpr_, QSizeF(target.size()) / dpr_).adjusted(-2, -2, 2, 2);
  // Lines are as wide on the screen at every zoom: the width is in pixels.
  const double width = scene.moving ? kMovingLineWidth : kLineWidth;
  // First, on this thread, what to draw: the shapes on the target, their
  // paths at this zoom's detail (made now where they are missing).
  struct Job {
    QTransform toScreen;
    QTransform toPixels;
    ShapePaths* paths;
    int level;
    QRect pixels;      // of the target the shape's lines reach
    size_t firstLook;  // in `shownLooks`, one a layer of its paths
  };
  std::vector<Job> jobs;
  // Each shown shape's layers' looks (null where hidden or unknown), found
  // by their names once here rather than again by every band.
  std::vector<const LayerLook*> shownLooks;
  for (const Drawable& d : shapes) {
    const auto& t = d.transform;
    const QTransform toScreen = QTransform(t[0], t[1], t[2], t[3], t[4], t[5]) * screen;
    if (!toScreen.mapRect(d.paths->box).adjusted(-1, -1, 1, 1).intersects(canvas)) {
      ++shapesCulled_;
      continue;
    }
    const size_t firstLook = shownLooks.size();
    bool shown = false;
    for (const ShapeLayer& layer : d.paths->layers) {
      auto look = looks.find(layer.layer);
      const bool visible = look != looks.end() && look->second.visible;
      shownLooks.push_back(visible ? &look->second : nullptr);
      shown = shown || visible;
    }
    if (!shown) {
      shownLooks.resize(firstLook);
      continue;
    }
    ++shapesDrawn_;
    const QTransform toPixels = toScreen * toTarget;
    jobs.push_back({toScreen, toPixels, d.paths, levelFor(pixels * stretchOf(t)),
                    toPixels.mapRect(d.paths->box).toAlignedRect().adjusted(-3, -3, 3, 3), firstLook});
  }
  // A zoom past a power of two thins every shown shape anew: on the pool's
  // threads too when there are many, each shape's paths its own.
  std::vector<std::pair<ShapePaths*, int>> stale;
  std::unordered_set<ShapePaths*> queued;
  for (const Job& job : jobs) {
    ShapePaths& paths = *job.paths;
    if (paths.detail.built && paths.detail.level == job.level) continue;
    if (!queued.insert(job.paths).second) continue;
    // Back at the level before (a zoom in and out over a power of two), or
    // on to a new one, which is thinned into the older level's words.
    const bool back = paths.spare.built && paths.spare.level == job.level;
    if (paths.detail.built) std::swap(paths.detail, paths.spare);
    if (back) continue;
    if (paths.spare.built) ++pathBuilds_;  // the first build was counted with the decoding
    stale.emplace_back(job.paths, job.level);
  }
  if (stale.size() >= kBandedShapes) {
    QtConcurrent::blockingMap(stale, [](std::pair<ShapePaths*, int>& e) { thinAt(*e.first, e.second); });
  } else {
    for (auto& [paths, level] : stale) thinAt(*paths, level);
  }
  // Most layers are only stroked: the tint's path is made for a fill
  // layer's shapes alone, once for each level they are thinned at.
  std::vector<std::pair<ShapePaths*, size_t>> untinted;
  for (const Job& job : jobs)
    for (size_t l = 0; l < job.paths->layers.size(); ++l) {
      const LayerLook* look = shownLooks[job.firstLook + l];
      std::optional<QPainterPath>& tint = job.paths->detail.tints[l];
      if (tint || !look || !look->fill) continue;
      tint.emplace();  // queued once, for a shape shown twice
      untinted.emplace_back(job.paths, l);
    }
  if (untinted.size() >= kBandedShapes) {
    QtConcurrent::blockingMap(untinted, [](std::pair<ShapePaths*, size_t>& e) { buildTint(*e.first, e.second); });
  } else {
    for (auto& [paths, layer] : untinted) buildTint(*paths, layer);
  }
  // Then the strokes, in bands of rows side by side on the pool's threads
  // when there are many: each band draws every shape that reaches it, in
  // order, clipped to its rows, so a pixel ends as one pass would leave it.
  uchar* bits = target.bits();  // once: every call detaches
  const qsizetype stride = target.bytesPerLine();
  auto drawBand = [&](Band& scratch, QRect band, QPainter& tints, QPoint at) {
    const QTransform shift = QTransform::fromTranslate(-(origin.x() + at.x()) / dpr_, -(origin.y() + at.y()) / dpr_);
    for (const Job& job : jobs) {
      if (!job.pixels.intersects(band)) continue;
      const ShapePaths& paths = *job.paths;
      for (size_t l = 0; l < paths.layers.size(); ++l) {
        const ShapeLayer& layer = paths.layers[l];
        const LayerLook* look = shownLooks[job.firstLook + l];
        if (!look) continue;
        const QColor colour = look->colour;
        if (look->fill) {
          QColor tint = colour;
          tint.setAlphaF(0.25);
          tints.setTransform(job.toScreen * shift);
          tints.fillPath(*paths.detail.tints[l], tint);
        }
        if (scratch.mapped.size() < layer.lines.size()) scratch.mapped.resize(layer.lines.size());
        scratch.lines.clear();
        // The shape's six numbers, the view's and the target's are all
        // affine: the points are mapped here by the sums QTransform::map()
        // makes of an affine transform, without a call and a look at the
        // transform's type for each point.
        const QTransform& m = job.toPixels;
        const double m11 = m.m11(), m12 = m.m12(), m21 = m.m21(), m22 = m.m22(), dx = m.dx(), dy = m.dy();
        for (size_t k = 0; k < layer.lines.size(); ++k) {
          const Polyline& poly = paths.polylines[layer.lines[k]];
          keptInto(poly.points, paths.detail.kept.data() + poly.firstWord, scratch.mapped[k],
                   [&](QPointF q) { return QPointF(m11 * q.x() + m21 * q.y() + dx, m12 * q.x() + m22 * q.y() + dy); });
          scratch.lines.push_back({&scratch.mapped[k], poly.closed});
        }
        scratch.stroker.stroke(bits, stride, band, scratch.lines, colour, width);
      }
    }
  };
  // The work grows with the length of the lines on the target: about the
  // rounds of their boxes.
  double reach = 0;
  for (const Job& job : jobs) {
    const QRect on = job.pixels & targetRect;
    reach += 2.0 * (on.width() + on.height());
  }
  const bool many = jobs.size() >= kBandedShapes || reach >= kBandedPixels;
  const int most = mostBands_ > 0 ? std::min(mostBands_, kMostBands) : kMostBands;
  // Twice as many bands as cores, each taken by the first thread free: the
  // shapes are seldom spread evenly over the rows, and a pool thread may
  // wake late.
  const int bands = many && targetRect.height() >= 64 ? std::clamp(2 * QThread::idealThreadCount(), 1, most) : 1;
  if (bands_.size() < static_cast<size_t>(bands)) bands_.resize(bands);
  if (bands == 1) {
    if (bed) drawBed(p, *bed, scene, &target, origin);
    p.save();
    drawBand(bands_[0], targetRect, p, QPoint(0, 0));
    p.restore();
    return;
  }
  std::vector<int> order(bands);
  for (int i = 0; i < bands; ++i) order[i] = i;
  QtConcurrent::blockingMap(order, [&](int i) {
    const int top = targetRect.height() * i / bands, bottom = targetRect.height() * (i + 1) / bands;
    // The band's rows as a picture of their own, for QPainter's tints.
    QImage rows(bits + top * stride, targetRect.width(), bottom - top, stride, QImage::Format_ARGB32_Premultiplied);
    rows.setDevicePixelRatio(dpr_);
    if (bed) {
      // The bed's rows under the band's lines, as a part of the picture
      // drawn again is drawn: the fills and the grid of a big canvas took
      // as long as the strokes of a thousand shapes on one thread.
      QPainter under(&rows);
      under.setRenderHint(QPainter::Antialiasing, true);
      const QPoint at = origin + QPoint(0, top);
      under.translate(-QPointF(at) / dpr_);
      drawBed(under, *bed, scene, &rows, at);
    }
    QPainter tints(&rows);
    tints.setRenderHint(QPainter::Antialiasing, true);
    drawBand(bands_[i], QRect(0, top, targetRect.width(), bottom - top), tints, QPoint(0, top));
  });
}

void CanvasPainter::drawLiveLines(QPainter& p, QSize size, const Scene& scene, const std::vector<Drawable>& shapes) {
  if (shapes.empty()) return;
  const QTransform screen = bedToScreen(scene.viewport);
  QRectF covered;
  for (const Drawable& d : shapes) {
    const auto& t = d.transform;
    covered |= (QTransform(t[0], t[1], t[2], t[3], t[4], t[5]) * screen).mapRect(d.paths->box);
  }
  const QRect pixels = QRectF(covered.topLeft() * dpr_, covered.size() * dpr_).toAlignedRect().adjusted(-3, -3, 3, 3) &
                       QRect(QPoint(0, 0), size * dpr_);
  if (pixels.isEmpty()) {
    shapesCulled_ += static_cast<int>(shapes.size());
    return;
  }
  if (live_.size() != pixels.size()) live_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  live_.setDevicePixelRatio(dpr_);
  live_.fill(Qt::transparent);
  QPainter lp(&live_);
  lp.setRenderHint(QPainter::Antialiasing, true);
  drawLines(lp, live_, pixels.topLeft(), scene, shapes);
  lp.end();
  p.drawImage(QPointF(pixels.topLeft()) / dpr_, live_);
}

void CanvasPainter::drawStatic(QPainter& p, QImage& target, QPoint origin, QSize size, const Scene& scene,
                               const std::vector<const Json*>& pictures, const std::vector<Drawable>& lines) {
  // With no pictures between them, the bed is drawn with the lines, in
  // their bands of rows; a camera picture under the bed is scaled once.
  if (pictures.empty() && !showsUnderlay(scene)) {
    drawLines(p, target, origin, scene, lines, size);
    return;
  }
  drawBed(p, size, scene, &target, origin);
  drawPictures(p, scene, pictures);
  drawLines(p, target, origin, scene, lines);
}

void CanvasPainter::drawBed(QPainter& p, QSize size, const Scene& scene, QImage* grid, QPoint origin) {
  const Json& view = *scene.view;
  const BedViewport& v = scene.viewport;
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), kBackground);
  const Json bed = view.value("bed", Json::object());
  const double W = num(bed.value("width", Json())), H = num(bed.value("height", Json()));
  const QRectF bedRect(v.toScreen({0, H}), QSizeF(W * v.scale, H * v.scale));
  p.fillRect(bedRect, Qt::white);
  if (showsUnderlay(scene)) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(bedRect, *scene.underlay);
    p.restore();
  }
  // Grid: minor lines first, then the stronger lines every 50 mm. The
  // hairline grid costs as much as a frame; while the view moves, the moved
  // picture of the scene carries it.
  if (grid) {
    const GridLines g = gridLines(v.scale, W, H);
    blendGrid(*grid, GridPlace{v, W, H, dpr_, origin}, g.minorX, g.minorY, kMinorGrid, 0.5);
    blendGrid(*grid, GridPlace{v, W, H, dpr_, origin}, g.majorX, g.majorY, kMajorGrid, 0.75);
  }
  // The bed's edge too, where there is a picture to blend it into: QPainter
  // takes longer over four long thin lines than over a thousand shapes.
  if (grid) {
    blendGrid(*grid, GridPlace{v, W, H, dpr_, origin}, {0, W}, {0, H}, OrvaColour::secondaryText, 1);
  } else {
    p.setPen(QPen(OrvaColour::secondaryText, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bedRect);
  }
  const QPointF o = v.toScreen({0, 0});
  p.setPen(QPen(OrvaColour::accent, 2));
  p.drawPolyline(QPolygonF({QPointF(o.x(), o.y() - kOriginArm), o, QPointF(o.x() + kOriginArm, o.y())}));
}

namespace {
void drawOriginAnchor(QPainter& p, const BedViewport& v, const Json& view) {
  auto anchor = originAnchor(view);
  if (!anchor) return;
  const QPointF a = v.toScreen(*anchor);
  p.setPen(QPen(OrvaColour::destructive, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawLine(a - QPointF(kAnchorArm, 0), a + QPointF(kAnchorArm, 0));
  p.drawLine(a - QPointF(0, kAnchorArm), a + QPointF(0, kAnchorArm));
  p.drawEllipse(a, kAnchorRadius, kAnchorRadius);
}

// The selection: dashed turned boxes, and handles on the one box or on the
// common box of several.
// `picked`: the selected shapes in the selection's order.
void drawSelection(QPainter& p, const BedViewport& v, const std::vector<const Json*>& picked) {
  if (picked.empty()) return;
  QColor dash = OrvaColour::accent;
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
    return;
  }
  BedRect box = boundsOf(*picked[0]);
  for (const Json* s : picked) {
    const BedRect b = boundsOf(*s);
    box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
           std::max(box.bottom, b.bottom)};
  }
  std::vector<QPointF> pts;
  for (const QPointF& c : rectCorners(box)) pts.push_back(v.toScreen(c));
  p.setPen(QPen(OrvaColour::accent, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
  drawHandles(p, pts);
}

// The line the pen is drawing.
void drawPen(QPainter& p, const BedViewport& v, const std::vector<QPointF>& pen) {
  if (pen.size() < 2) return;
  QPolygonF line;
  for (const QPointF& b : pen) line << v.toScreen(b);
  p.setPen(QPen(OrvaColour::accent, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
}
}  // namespace

void CanvasPainter::forgetGone(const Json& shapes) {
  if (paths_.size() > 2 * shapes.size() + 64) {  // forget the paths of deleted shapes
    std::unordered_set<std::string> ids;
    for (const auto& s : shapes) ids.insert(textOf(s, "id"));
    std::erase_if(paths_, [&](const auto& e) { return !ids.count(e.first); });
  }
  if (!scaled_.empty()) {  // a scaled copy is only worth its memory while its picture is shown
    std::unordered_set<std::string_view> pictures;
    for (const auto& s : shapes)
      if (textRef(s, "kind") == "image") pictures.insert(textRef(s, "id"));
    std::erase_if(scaled_, [&](const auto& e) { return !pictures.count(e.first); });
  }
}

CanvasPainter::ShapeEntry CanvasPainter::readShape(const Json& s, const Scene& scene) {
  ShapeEntry e;
  e.id = textOf(s, "id");
  e.picture = textRef(s, "kind") == "image";
  if (!e.picture) e.paths = pathsOf(s, scene);
  e.transform = transformOf(s);
  Hash h;
  const std::string& rev = textRef(s, "rev");
  h.text(e.id);
  h.text(rev);
  h.text(textRef(s, "layer"));
  h.bytes(e.transform.data(), sizeof(double) * e.transform.size());
  for (const auto& n : listOr(s, "localSize")) h.number(num(n));
  if (rev.empty()) h.text(listOr(s, "lines").dump());
  e.hash = h.h;
  return e;
}

void CanvasPainter::readShapes(const Json& shapes, const Scene& scene) {
  std::vector<ShapeEntry> before = std::move(entries_);
  entries_.clear();
  entries_.reserve(shapes.size());
  // The serials count only where they are the scene's view's own.
  const ShapeSerials* serials =
      scene.serials && scene.serials->of.size() == shapes.size() && scene.serials->view.lock() == scene.view
          ? &*scene.serials
          : nullptr;
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> from(shapes.size(), kNone);
  if (serials && !before.empty()) {
    // A drag keeps every shape in its place: the same place is looked at
    // first, and the serials are only mapped once a shape stands elsewhere.
    std::unordered_map<std::uint64_t, size_t> at;
    for (size_t i = 0; i < shapes.size(); ++i) {
      const std::uint64_t serial = serials->of[i];
      if (serial == 0) continue;
      if (i < before.size() && before[i].serial == serial) {
        from[i] = i;
        continue;
      }
      if (at.empty())
        for (size_t k = 0; k < before.size(); ++k)
          if (before[k].serial) at.emplace(before[k].serial, k);
      if (auto it = at.find(serial); it != at.end()) from[i] = it->second;
    }
  }
  // A kept shape whose id a shape read anew also has shares its paths with
  // it, which the new one may build again: it is read again too.
  std::unordered_set<std::string_view> fresh;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (from[i] == kNone) fresh.insert(textRef(shapes[i], "id"));
  std::vector<char> taken(before.size(), 0);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const size_t then = from[i];
    if (then != kNone && !taken[then] && (fresh.empty() || !fresh.count(before[then].id))) {
      taken[then] = 1;
      entries_.push_back(std::move(before[then]));
    } else {
      entries_.push_back(readShape(shapes[i], scene));
      ++shapesRead_;
    }
    entries_.back().serial = serials ? serials->of[i] : 0;
  }
}

CanvasPainter::Split CanvasPainter::splitShapes(const Json& view, const Json& shapes) const {
  // The selected ids, each with its shapes, for the selection's outlines and
  // handles.
  std::unordered_map<std::string_view, std::vector<const Json*>> selected;
  for (const auto& id : listOr(view, "selection"))
    if (id.is_string()) selected.try_emplace(id.get_ref<const std::string&>());

  // What is not selected goes into the cached picture; the selection, which
  // a drag moves, is drawn over it on every paint. Pictures stay under every
  // vector line: when a selected picture must be drawn live, all lines are
  // drawn live after it.
  Split split;
  std::vector<Drawable> allLines;
  std::vector<quint64> stillLineHashes;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ShapeEntry& e = entries_[i];
    const Json& s = shapes[i];
    const auto picked = selected.empty() ? selected.end() : selected.find(e.id);
    const bool sel = picked != selected.end();
    if (sel) picked->second.push_back(&s);
    if (e.picture) {
      (sel ? split.livePictures : split.stillPictures).push_back(&s);
      if (!sel) split.still.push_back(e.hash);
    } else if (e.paths) {
      const Drawable d{&s, e.paths, e.transform};
      (sel ? split.liveLines : split.stillLines).push_back(d);
      if (!sel) stillLineHashes.push_back(e.hash);
      allLines.push_back(d);
    }
  }
  if (!split.livePictures.empty()) {
    split.liveLines = std::move(allLines);
    split.stillLines.clear();
    stillLineHashes.clear();
  }
  // Pictures first, as the cached picture draws them.
  split.still.insert(split.still.end(), stillLineHashes.begin(), stillLineHashes.end());
  for (const auto& id : listOr(view, "selection"))
    if (id.is_string())
      if (auto it = selected.find(id.get_ref<const std::string&>()); it != selected.end())
        split.picked.insert(split.picked.end(), it->second.begin(), it->second.end());

  Hash layout;
  layout.text(view.value("bed", Json::object()).dump());
  layout.text(listOr(view, "layers").dump());
  layout.number(split.stillLines.empty() ? 0 : 1);
  split.layout = layout.h;
  return split;
}

CanvasPainter::StaticKey CanvasPainter::staticKey(QSize size, qreal dpr, const Scene& scene, const Split& split) {
  const BedViewport& v = scene.viewport;
  Hash base;
  base.number(static_cast<double>(split.layout));
  base.number(static_cast<double>(scene.picturesVersion));
  base.number(scene.underlay ? static_cast<double>(scene.underlay->cacheKey()) : -1.0);
  Hash whole = base;
  whole.bytes(split.still.data(), split.still.size() * sizeof(quint64));
  return StaticKey{size, dpr, v.scale, v.offset.x(), v.offset.y(), v.bedHeight, scene.moving, base.h, whole.h};
}

std::vector<CanvasPainter::StillBox> CanvasPainter::stillBoxes(const Scene& scene, const Split& split) const {
  const QTransform toPixels = bedToScreen(scene.viewport) * QTransform::fromScale(dpr_, dpr_);
  std::vector<StillBox> boxes;
  boxes.reserve(split.still.size());
  auto place = [&](const std::array<double, 6>& t, const QRectF& box, int reach) {
    const QRect at = (QTransform(t[0], t[1], t[2], t[3], t[4], t[5]) * toPixels).mapRect(box).toAlignedRect();
    boxes.push_back({split.still[boxes.size()], at.adjusted(-reach, -reach, reach, reach)});
  };
  for (const Json* s : split.stillPictures) {
    const Json& size = listOr(*s, "localSize");
    const double w = size.size() > 0 ? num(size[0]) : 0, h = size.size() > 1 ? num(size[1]) : 0;
    place(transformOf(*s), QRectF(0, 0, w, h), 2);  // smoothing reaches a pixel past the edge
  }
  for (const Drawable& d : split.stillLines) place(d.transform, d.paths->box, 3);  // as the strokes reach
  return boxes;
}

std::optional<QRect> CanvasPainter::changedPixels(const std::vector<StillBox>& before, const std::vector<StillBox>& now,
                                                  QRect canvas) {
  auto small = [&](QRect dirty) -> std::optional<QRect> {
    dirty &= canvas;
    if (3.0 * dirty.width() * dirty.height() > static_cast<double>(canvas.width()) * canvas.height())
      return std::nullopt;
    return dirty;
  };
  // A pick or an edit changes a shape or two and leaves the rest where they
  // stood: the lists' common start and end are drawn as they were, and what
  // lies between them is drawn again, in whatever order it now stands.
  constexpr size_t kFewBetween = 64;
  size_t head = 0, tail = 0;
  while (head < before.size() && head < now.size() && before[head].hash == now[head].hash) ++head;
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail].hash == now[now.size() - 1 - tail].hash)
    ++tail;
  if (before.size() + now.size() - 2 * (head + tail) <= kFewBetween) {
    QRect dirty;
    for (size_t i = head; i + tail < before.size(); ++i) dirty |= before[i].pixels;
    for (size_t i = head; i + tail < now.size(); ++i) dirty |= now[i].pixels;
    return small(dirty);
  }
  std::unordered_set<quint64> inBefore, inNow;
  for (const StillBox& b : before) inBefore.insert(b.hash);
  for (const StillBox& n : now) inNow.insert(n.hash);
  if (inBefore.size() != before.size() || inNow.size() != now.size()) return std::nullopt;
  QRect dirty;
  std::vector<quint64> keptBefore, keptNow;
  for (const StillBox& b : before)
    if (inNow.count(b.hash)) keptBefore.push_back(b.hash);
    else dirty |= b.pixels;
  for (const StillBox& n : now)
    if (inBefore.count(n.hash)) keptNow.push_back(n.hash);
    else dirty |= n.pixels;
  // What stayed must lie in the same order, or the overlaps change everywhere.
  if (keptBefore != keptNow) return std::nullopt;
  return small(dirty);
}

void CanvasPainter::drawStill(QPainter& p, QSize size, qreal dpr, const Scene& scene, const Split& split) {
  const BedViewport& v = scene.viewport;
  const StaticKey key = staticKey(size, dpr, scene, split);
  // While the view moves, the picture of the scene made before is only
  // moved and scaled to the new view (a redraw of thousands of shapes takes
  // many frames); the bed is drawn fresh under it, so the edges the old
  // picture doesn't cover show the bed. Once the view rests the
  // canvas paints with `moving` off and the scene is drawn sharp again.
  const bool sameScene = backgroundKey_ && backgroundKey_->size == size && backgroundKey_->dpr == dpr &&
                         backgroundKey_->bedHeight == v.bedHeight && backgroundKey_->signature == key.signature &&
                         backgroundKey_->scale > 0;
  // The same view and look with some shapes gone, come or changed (a pick,
  // an edit of one shape): only the pixels they cover are drawn again.
  const bool sameFrame = backgroundKey_ && backgroundKey_->size == size && backgroundKey_->dpr == dpr &&
                         backgroundKey_->scale == v.scale && backgroundKey_->ox == v.offset.x() &&
                         backgroundKey_->oy == v.offset.y() && backgroundKey_->bedHeight == v.bedHeight &&
                         backgroundKey_->moving == scene.moving && backgroundKey_->base == key.base;
  const bool viewMoved = backgroundKey_ && (backgroundKey_->scale != v.scale || backgroundKey_->ox != v.offset.x() ||
                                            backgroundKey_->oy != v.offset.y());
  if (scene.moving && sameScene && viewMoved) {
    ++snapshotPaints_;
    drawBed(p, size, scene, nullptr, QPoint(0, 0));
    // A scaled copy into a rectangle, without a painter transform: the
    // raster engine's fastest way of drawing a scaled image.
    const double k = v.scale / backgroundKey_->scale;
    const QPointF from(backgroundKey_->ox, backgroundKey_->oy);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(v.offset - from * k, QSizeF(size) * k), background_);
    p.restore();
  } else if (!backgroundKey_ || !(*backgroundKey_ == key)) {
    ++backgroundBuilds_;
    std::vector<StillBox> boxes = stillBoxes(scene, split);
    const std::optional<QRect> dirty =
        sameFrame ? changedPixels(stillBoxes_, boxes, background_.rect()) : std::optional<QRect>();
    if (dirty) {
      ++partialBuilds_;
      if (!dirty->isEmpty()) {
        // The changed pixels as a picture of their own over the scene's.
        QImage part(background_.bits() + dirty->top() * background_.bytesPerLine() + dirty->left() * 4, dirty->width(),
                    dirty->height(), background_.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(dpr);
        QPainter bp(&part);
        bp.setRenderHint(QPainter::Antialiasing, true);
        bp.translate(-QPointF(dirty->topLeft()) / dpr);
        drawStatic(bp, part, dirty->topLeft(), size, scene, split.stillPictures, split.stillLines);
      }
    } else {
      if (background_.size() != size * dpr || background_.devicePixelRatio() != dpr) {
        background_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
        background_.setDevicePixelRatio(dpr);
      }
      QPainter bp(&background_);
      bp.setRenderHint(QPainter::Antialiasing, true);
      drawStatic(bp, background_, QPoint(0, 0), size, scene, split.stillPictures, split.stillLines);
    }
    backgroundKey_ = key;
    stillBoxes_ = std::move(boxes);
    p.drawImage(QPointF(0, 0), background_);
  } else {
    p.drawImage(QPointF(0, 0), background_);
  }
}

void CanvasPainter::paint(QPainter& p, QSize size, qreal dpr, const Scene& scene) {
  if (!scene.view) return;
  const Json& view = *scene.view;
  const BedViewport& v = scene.viewport;
  p.setRenderHint(QPainter::Antialiasing, true);
  dpr_ = std::max(dpr, 1.0);
  shapesDrawn_ = shapesCulled_ = shapesRead_ = 0;

  const Json& shapes = listOr(view, "shapes");
  canvasPixels_ = static_cast<double>(size.width()) * size.height() * dpr_ * dpr_;
  // A view is never changed once out: the same one splits as before (a zoom
  // or a pan of a big design skips reading its shapes again).
  if (splitView_.expired() || splitView_.lock() != scene.view) {
    forgetGone(shapes);
    readShapes(shapes, scene);
    split_ = splitShapes(view, shapes);
    splitView_ = scene.view;
  }
  const Split& split = split_;
  drawStill(p, size, dpr, scene, split);
  drawPictures(p, scene, split.livePictures);
  drawLiveLines(p, size, scene, split.liveLines);

  if (scene.material && scene.material->size() >= 3) {
    std::vector<QPointF> pts;
    for (const QPointF& b : *scene.material) pts.push_back(v.toScreen(b));
    drawMaterial(p, pts);
  }
  drawOriginAnchor(p, v, view);
  drawSelection(p, v, split.picked);
  drawPen(p, v, scene.pen);
}
