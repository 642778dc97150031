#include "design/thin_stroke.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Blends `source` over pixels `first` to `last` of a row by their cover:
// interpolate255 on each channel, four pixels at once where there are lanes
// for it. A cover of 0 leaves a pixel as it was and one of 255 makes it
// `source`, to the bit, so no pixel needs a branch of its own.
void blendRow(uint32_t* pixels, const uint8_t* cover, int first, int last, uint32_t source) {
  int x = first;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
  const __m128i colour = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(source)), zero);
  const __m128i colours = _mm_unpacklo_epi64(colour, colour);  // two pixels' channels in 16 bits
  auto mix = [&](__m128i below, __m128i weight) {
    const __m128i t =
        _mm_add_epi16(_mm_mullo_epi16(colours, weight), _mm_mullo_epi16(below, _mm_sub_epi16(full, weight)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
  };
  for (; x + 3 <= last; x += 4) {
    int32_t four;
    std::memcpy(&four, cover + x, sizeof four);
    const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);  // c0 c1 c2 c3 in 16 bits
    const __m128i pairs = _mm_unpacklo_epi16(c, c);                      // c0 c0 c1 c1 c2 c2 c3 c3
    const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    const __m128i low = mix(_mm_unpacklo_epi8(below, zero), _mm_unpacklo_epi32(pairs, pairs));
    const __m128i high = mix(_mm_unpackhi_epi8(below, zero), _mm_unpackhi_epi32(pairs, pairs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x <= last; ++x) {
    const uint32_t c = cover[x];
    if (!c) continue;
    pixels[x] = c == 255 ? source : interpolate255(source, c, pixels[x], 255 - c);
  }
}

// A row's pixels are covered four at a time, in the lanes of one register
// where there are such, each lane the very arithmetic of one pixel alone.
constexpr int kRun = 4;

// A long segment is covered piece by piece, so the floats measured from a
// piece's start stay a small fraction of a pixel exact.
constexpr double kPiece = 64;

// The cover a segment gives the pixels of one row. A pixel's cover depends
// on the pixel and the segment only, never on the clip or on where its run
// starts, so a part of a picture drawn again matches the whole drawn at
// once: pixels are counted in whole columns from an origin column (exact in
// a float), their centres measured from the segment's start, `offsetX` past
// that column.
class SegmentCover {
 public:
  // `lastColumn` (from the origin) is the clip's last: columns past it are
  // not the row's and keep their cover.
  SegmentCover(float dx, float dy, float reach, float peak, float offsetX, float lastColumn)
      : dy_(dy)
#if defined(__SSE2__)
        ,
        vdx_(_mm_set1_ps(dx)),
        vdy_(_mm_set1_ps(dy)),
        inv_(_mm_set1_ps(dx * dx + dy * dy > 0 ? 1 / (dx * dx + dy * dy) : 0)),
        reach_(_mm_set1_ps(reach)),
        peak_(_mm_set1_ps(peak)),
        offsetX_(_mm_set1_ps(offsetX)),
        lastColumn_(_mm_set1_ps(lastColumn))
#else
        ,
        dx_(dx),
        inv_(dx * dx + dy * dy > 0 ? 1 / (dx * dx + dy * dy) : 0),
        reach_(reach),
        peak_(peak),
        offsetX_(offsetX),
        lastColumn_(lastColumn)
#endif
  {
  }

  // Raises the cover of the kRun pixels from `cover` on, the first one
  // `column` columns from the origin's, on the row whose centre is `py` below
  // the segment's start.
  void run(uint8_t* cover, float column, float py) const {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), vpy = _mm_set1_ps(py);
    const __m128 columns = _mm_add_ps(_mm_set1_ps(column), _mm_setr_ps(0, 1, 2, 3));
    const __m128 x = _mm_sub_ps(_mm_add_ps(columns, _mm_set1_ps(0.5f)), offsetX_);
    const __m128 along = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, vdx_), _mm_set1_ps(py * dy_)), inv_);
    const __m128 t = _mm_min_ps(_mm_max_ps(along, zero), _mm_set1_ps(1));
    const __m128 ex = _mm_sub_ps(x, _mm_mul_ps(t, vdx_)), ey = _mm_sub_ps(vpy, _mm_mul_ps(t, vdy_));
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
    __m128 c = _mm_min_ps(_mm_max_ps(_mm_sub_ps(reach_, d), zero), peak_);
    c = _mm_and_ps(c, _mm_cmple_ps(columns, lastColumn_));
    const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255)), _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    int32_t was;
    std::memcpy(&was, cover, sizeof was);
    const int32_t now = _mm_cvtsi128_si32(_mm_max_epu8(_mm_cvtsi32_si128(was), bytes));
    std::memcpy(cover, &now, sizeof now);
#else
    for (int k = 0; k < kRun && column + static_cast<float>(k) <= lastColumn_; ++k) {
      const float x = (column + static_cast<float>(k) + 0.5f) - offsetX_;
      const float t = std::min(std::max((x * dx_ + py * dy_) * inv_, 0.0f), 1.0f);
      const float ex = x - t * dx_, ey = py - t * dy_;
      const float c = std::min(std::max(reach_ - std::sqrt(ex * ex + ey * ey), 0.0f), peak_);
      cover[k] = std::max(cover[k], static_cast<uint8_t>(c * 255 + 0.5f));
    }
#endif
  }

 private:
  float dy_;
#if defined(__SSE2__)
  __m128 vdx_, vdy_, inv_, reach_, peak_, offsetX_, lastColumn_;
#else
  float dx_, inv_, reach_, peak_, offsetX_, lastColumn_;
#endif
};

// floor() of a coordinate within 2^21 pixels of an image, without the call
// or the branches std::floor costs there.
inline int floorOf(double v) { return static_cast<int>(v + 2097152.0) - 2097152; }

// The same of any coordinate: what lies farther (or is no number) is a
// pixel far off any image.
inline int floorOfAny(double v) {
  constexpr double kFar = 2097152;
  return floorOf(v > -kFar ? (v < kFar ? v : kFar) : -kFar);
}
}  // namespace

void ThinStroker::segment(QPointF a, QPointF b) {
  const double reach = reach_;
  const int x0 = std::max(clip_.left(), floorOfAny(std::min(a.x(), b.x()) - reach));
  const int x1 = std::min(clip_.right(), floorOfAny(std::max(a.x(), b.x()) + reach));
  const int y0 = std::max(clip_.top(), floorOfAny(std::min(a.y(), b.y()) - reach));
  const int y1 = std::min(clip_.bottom(), floorOfAny(std::max(a.y(), b.y()) + reach));
  if (x0 > x1 || y0 > y1) return;
  // From here on the segment is near the clip.
  const int originX = floorOf(a.x()), originY = floorOf(a.y());
  const float dx = static_cast<float>(b.x() - a.x()), dy = static_cast<float>(b.y() - a.y());
  const float l2 = dx * dx + dy * dy;
  const float r = static_cast<float>(reach), offsetY = static_cast<float>(a.y() - originY);
  const int width = clip_.width(), firstRow = clip_.top(), lastColumn = clip_.right();
  const SegmentCover shape(dx, dy, r, peak_, static_cast<float>(a.x() - originX),
                           static_cast<float>(lastColumn - originX));
  // A row meets the band within the reach of the line through the segment
  // in a run `across` either side of where the line crosses it; a line
  // within a thousandth of a pixel of level crosses the whole box, and a box
  // one run wide is covered whole.
  const bool slanted = x1 - x0 >= kRun && std::abs(dy) > 1e-3f;
  const float slope = slanted ? dx / dy : 0, across = slanted ? r * std::sqrt(l2) / std::abs(dy) : 0;
  const double startX = a.x() - 0.5;  // where a pixel's centre is at 0
  // The cover's bytes may alias anything, so what the rows need of the
  // stroker is read once, not again after every run.
  uint8_t* const rows = cover_.data() - clip_.left();
  int* const rowFirst = rowFirst_.data();
  int* const rowLast = rowLast_.data();
  for (int y = y0; y <= y1; ++y) {
    const float py = (static_cast<float>(y - originY) + 0.5f) - offsetY;
    int first = x0, last = x1;
    if (slanted) {
      const float mid = py * slope;
      first = std::max(first, floorOf(startX + (mid - across)));
      last = std::min(last, floorOf(startX + (mid + across)));
      if (first > last) continue;
    }
    const int row = y - firstRow;
    uint8_t* cover = rows + static_cast<size_t>(row) * width;
    int from = first;
    for (; from <= last; from += kRun) shape.run(cover + from, static_cast<float>(from - originX), py);
    rowFirst[row] = std::min(rowFirst[row], first);
    // The runs' ends are marked too: cleared with the rest, whatever they took.
    rowLast[row] = std::max(rowLast[row], std::min(lastColumn, from - 1));
  }
  // Rows the segment missed are among them, marked as untouched.
  rowsFrom_ = std::min(rowsFrom_, y0 - firstRow);
  rowsTo_ = std::max(rowsTo_, y1 - firstRow);
}

void ThinStroker::stroke(uchar* bits, qsizetype stride, QRect clip, const std::vector<Line>& lines, QColor colour,
                         double width) {
  if (clip.isEmpty() || !bits || !(width > 0)) return;
  if (clip_ != clip) {
    clip_ = clip;
    cover_.assign(static_cast<size_t>(clip.width()) * clip.height() + kRun, 0);  // a run may end past the last row
    rowFirst_.assign(clip.height(), INT_MAX);
    rowLast_.assign(clip.height(), -1);
  }
  half_ = static_cast<float>(width / 2);
  reach_ = half_ + 0.5;
  peak_ = static_cast<float>(std::min(width, 1.0));
  // A segment wholly above or below the clip's rows covers none of them: a
  // shape across the edge of a band of rows has most of its segments there,
  // and the test is a few instructions where segment() takes dozens to find
  // out. Anything else, and what is no number, goes on to segment().
  const double above = clip.top() - reach_, below = clip.bottom() + 1 + reach_;
  for (const Line& line : lines) {
    const QPolygonF& pts = *line.points;
    const qsizetype n = pts.size();
    if (n < 2) continue;
    const qsizetype segments = line.closed ? n : n - 1;
    for (qsizetype i = 0; i < segments; ++i) {
      const QPointF a = pts[i], b = pts[i + 1 < n ? i + 1 : 0];  // no division a segment
      if ((a.y() < above && b.y() < above) || (a.y() >= below && b.y() >= below)) continue;
      const double dx = b.x() - a.x(), dy = b.y() - a.y(), l2 = dx * dx + dy * dy;
      if (!(l2 > kPiece * kPiece)) {
        segment(a, b);
        continue;
      }
      const int pieces = static_cast<int>(std::min(std::ceil(std::sqrt(l2) / kPiece), 1e6));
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
    blendRow(pixels, cover, first, last, source);
    std::memset(cover + first, 0, static_cast<size_t>(last - first + 1));
    rowFirst_[row] = INT_MAX;
    rowLast_[row] = -1;
  }
  rowsFrom_ = INT_MAX;
  rowsTo_ = -1;
}
