#include "design/thin_stroke.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// x * a / 255 + y * b / 255 on the four channels at once, a + b = 255.
inline uint32_t interpolate255(uint32_t x, uint32_t a, uint32_t y, uint32_t b) {
  uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
  x &= 0xff00ff00;
  return x | t;
}

// A long segment is covered piece by piece, so the boxes searched stay close
// to the line.
constexpr double kPiece = 6;
}  // namespace

void ThinStroker::segment(QPointF a, QPointF b) {
  const double reach = half_ + 0.5;
  const int x0 = std::max(clip_.left(), static_cast<int>(std::floor(std::min(a.x(), b.x()) - reach)));
  const int x1 = std::min(clip_.right(), static_cast<int>(std::floor(std::max(a.x(), b.x()) + reach)));
  const int y0 = std::max(clip_.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
  const int y1 = std::min(clip_.bottom(), static_cast<int>(std::floor(std::max(a.y(), b.y()) + reach)));
  if (x0 > x1 || y0 > y1) return;
  const float dx = static_cast<float>(b.x() - a.x()), dy = static_cast<float>(b.y() - a.y());
  const float l2 = dx * dx + dy * dy, inv = l2 > 0 ? 1 / l2 : 0;
  const float r = static_cast<float>(reach), r2 = r * r;
  const int width = clip_.width();
  for (int y = y0; y <= y1; ++y) {
    const int row = y - clip_.top();
    uint8_t* cover = cover_.data() + static_cast<size_t>(row) * width - clip_.left();
    const float py = static_cast<float>(y + 0.5 - a.y());
    int first = INT_MAX, last = -1;
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x + 0.5 - a.x());
      const float t = std::clamp((px * dx + py * dy) * inv, 0.0f, 1.0f);
      const float ex = px - t * dx, ey = py - t * dy, d2 = ex * ex + ey * ey;
      if (d2 >= r2) continue;
      const float c = std::min(r - std::sqrt(d2), peak_);
      const auto v = static_cast<uint8_t>(c * 255 + 0.5f);
      if (v > cover[x]) cover[x] = v;
      first = std::min(first, x);
      last = x;
    }
    if (last >= 0) {
      rowFirst_[row] = std::min(rowFirst_[row], first);
      rowLast_[row] = std::max(rowLast_[row], last);
      rowsFrom_ = std::min(rowsFrom_, row);
      rowsTo_ = std::max(rowsTo_, row);
    }
  }
}

void ThinStroker::stroke(uchar* bits, qsizetype stride, QRect clip, const std::vector<Line>& lines, QColor colour,
                         double width) {
  if (clip.isEmpty() || !bits || !(width > 0)) return;
  if (clip_ != clip) {
    clip_ = clip;
    cover_.assign(static_cast<size_t>(clip.width()) * clip.height(), 0);
    rowFirst_.assign(clip.height(), INT_MAX);
    rowLast_.assign(clip.height(), -1);
  }
  half_ = static_cast<float>(width / 2);
  peak_ = static_cast<float>(std::min(width, 1.0));
  for (const Line& line : lines) {
    const QPolygonF& pts = *line.points;
    const qsizetype n = pts.size();
    if (n < 2) continue;
    const qsizetype segments = line.closed ? n : n - 1;
    for (qsizetype i = 0; i < segments; ++i) {
      const QPointF a = pts[i], b = pts[(i + 1) % n];
      const double dx = b.x() - a.x(), dy = b.y() - a.y();
      const double len = std::sqrt(dx * dx + dy * dy);
      const int pieces = std::max(1, static_cast<int>(std::ceil(len / kPiece)));
      QPointF from = a;
      for (int k = 1; k <= pieces; ++k) {
        const QPointF to = k == pieces ? b : a + (b - a) * (static_cast<double>(k) / pieces);
        segment(from, to);
        from = to;
      }
    }
  }
  // Blend the cover in the colour, and leave the cover clear for the next stroke.
  const uint32_t source = 0xff000000u | (colour.rgb() & 0xffffffu);
  const int w = clip_.width();
  for (int row = rowsFrom_; row <= rowsTo_; ++row) {
    if (rowLast_[row] < 0) continue;
    const int first = rowFirst_[row], last = rowLast_[row];
    uint8_t* cover = cover_.data() + static_cast<size_t>(row) * w - clip_.left();
    auto* pixels = reinterpret_cast<uint32_t*>(bits + (row + clip_.top()) * stride);
    for (int x = first; x <= last; ++x) {
      const uint32_t c = cover[x];
      if (!c) continue;
      pixels[x] = c == 255 ? source : interpolate255(source, c, pixels[x], 255 - c);
    }
    std::memset(cover + first, 0, static_cast<size_t>(last - first + 1));
    rowFirst_[row] = INT_MAX;
    rowLast_[row] = -1;
  }
  rowsFrom_ = INT_MAX;
  rowsTo_ = -1;
}
