#include "raster/dither.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orva::raster {

namespace {

struct Tap {
  int dx, dy;
  float weight;
};

// Error-diffusion kernels; weights already divided by their sums (Atkinson
// passes on only six eighths of the error on purpose: it keeps highlights).
constexpr std::array<Tap, 4> kFloydSteinberg{{{1, 0, 7 / 16.f}, {-1, 1, 3 / 16.f}, {0, 1, 5 / 16.f}, {1, 1, 1 / 16.f}}};
constexpr std::array<Tap, 6> kAtkinson{
    {{1, 0, 1 / 8.f}, {2, 0, 1 / 8.f}, {-1, 1, 1 / 8.f}, {0, 1, 1 / 8.f}, {1, 1, 1 / 8.f}, {0, 2, 1 / 8.f}}};
constexpr std::array<Tap, 12> kJarvis{{{1, 0, 7 / 48.f},
                                       {2, 0, 5 / 48.f},
                                       {-2, 1, 3 / 48.f},
                                       {-1, 1, 5 / 48.f},
                                       {0, 1, 7 / 48.f},
                                       {1, 1, 5 / 48.f},
                                       {2, 1, 3 / 48.f},
                                       {-2, 2, 1 / 48.f},
                                       {-1, 2, 3 / 48.f},
                                       {0, 2, 5 / 48.f},
                                       {1, 2, 3 / 48.f},
                                       {2, 2, 1 / 48.f}}};
constexpr std::array<Tap, 12> kStucki{{{1, 0, 8 / 42.f},
                                       {2, 0, 4 / 42.f},
                                       {-2, 1, 2 / 42.f},
                                       {-1, 1, 4 / 42.f},
                                       {0, 1, 8 / 42.f},
                                       {1, 1, 4 / 42.f},
                                       {2, 1, 2 / 42.f},
                                       {-2, 2, 1 / 42.f},
                                       {-1, 2, 2 / 42.f},
                                       {0, 2, 4 / 42.f},
                                       {1, 2, 2 / 42.f},
                                       {2, 2, 1 / 42.f}}};

constexpr uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                   {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                   {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                   {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Floyd–Steinberg with the error carried in registers: the pixel to the
// right and the three cells below that a pixel feeds are held until no
// later pixel adds to them. Every cell takes its shares in pixel order, as
// the rule spreads them one pixel at a time, so the levels are the very
// same as the rule's. A share of a zero error adds zero, which changes no
// value (no cell is ever minus zero).
struct FloydSteinbergCarry {
  float next = 0, left = 0, under = 0;  // the pixel's value; partial sums of the cells below x - 1 and x
  FloydSteinbergCarry() = default;
  FloydSteinbergCarry(const float* cur, const float* below) : next(cur[0]), left(below[-1]), under(below[0]) {}

  // Pixel x: its level, and its error passed on. The cell below x - 1 is
  // final after it.
  void step(const float* cur, float* below, uint8_t* out, int x) {
    const float right7 = kFloydSteinberg[0].weight, below3 = kFloydSteinberg[1].weight,
                below5 = kFloydSteinberg[2].weight, below1 = kFloydSteinberg[3].weight;
    const float v = next;
    const bool burn = v < 128.f;
    out[x] = burn ? 255 : 0;
    const float err = v - (burn ? 0.f : 255.f);
    next = cur[x + 1] + err * right7;
    below[x - 1] = left + err * below3;
    left = under + err * below5;
    under = below[x + 1] + err * below1;
  }
};

void floydSteinbergRow(const float* cur, float* below, uint8_t* out, int w) {
  FloydSteinbergCarry row(cur, below);
  for (int x = 0; x < w; ++x) row.step(cur, below, out, x);
  below[w - 1] = row.left;
}

// Rows between two reports of progress: a few hundred kilobytes of levels.
constexpr int kRowsPerReport = 32;

void reportRows(const RowsDone& done, int y, int h) {
  if (done && ((y + 1) % kRowsPerReport == 0 || y + 1 == h)) done(y + 1);
}

void want(const RowsWanted& wanted, int rows) {
  if (wanted) wanted(rows);
}

// Row y's pixels as the values the error is carried in.
void loadValues(const GrayImage& img, bool invert, int y, float* to) {
  for (int x = 0; x < img.width; ++x) to[x] = invert ? 255.f - img.at(x, y) : float(img.at(x, y));
}

// The same into a ring's row with `pad` cells each side, which the row
// above's error reached when the ring last held it: they go back to zero,
// and the pixels take every cell between, so the row is not cleared first.
void loadRow(const GrayImage& img, bool invert, int y, float* to, int pad) {
  std::fill(to - pad, to, 0.f);
  std::fill(to + img.width, to + img.width + pad, 0.f);
  loadValues(img, invert, y, to);
}

// Rows at once, each two pixels behind the one above it: each pixel waits
// on sums the row above makes a step ahead of it, so the rows' chains of
// dependent sums overlap instead of following each other, and every cell
// is read only once the row above has added its last share to it (pixel x
// reads the cell right of it, final once the row above has passed x + 2).
// `rows` holds the rows' values and the row below the last.
template <int K>
void floydSteinbergRows(float* const* rows, uint8_t* const* out, int w) {
  constexpr int kLag = 2;
  if (w < kLag * K) {
    for (int i = 0; i < K; ++i) floydSteinbergRow(rows[i], rows[i + 1], out[i], w);
    return;
  }
  // Row i steps pixel x - kLag·i at step x; it starts once the row above
  // has made the cell below its first pixel final.
  FloydSteinbergCarry carry[K] = {};
  auto start = [&](int i) { carry[i] = FloydSteinbergCarry(rows[i], rows[i + 1]); };
  auto step = [&](int i, int x) {
    const int px = x - kLag * i;
    carry[i].step(rows[i], rows[i + 1], out[i], px);
    if (px == w - 1) rows[i + 1][w - 1] = carry[i].left;
  };
  int x = 0;
  for (; x <= kLag * (K - 1); ++x)
    for (int i = 0; i < K; ++i) {
      if (x == kLag * i) start(i);
      if (x >= kLag * i) step(i, x);
    }
  // Every row under way, and none at its end but the first at the last.
  for (; x < w; ++x)
    for (int i = 0; i < K; ++i) carry[i].step(rows[i], rows[i + 1], out[i], x - kLag * i);
  rows[1][w - 1] = carry[0].left;
  for (; x < w + kLag * (K - 1); ++x)
    for (int i = 1; i < K; ++i)
      if (x - kLag * i < w) step(i, x);
}

// Floyd–Steinberg a block of rows at a time, in a ring of the block's rows
// and the row below them.
void floydSteinberg(const GrayImage& img, bool invert, uint8_t* out, const RowsDone& done, const RowsWanted& wanted) {
  constexpr int kBlock = 4, kRows = kBlock + 1, kPad = 1;
  const int w = img.width, h = img.height;
  const int stride = w + 2 * kPad;
  std::vector<float> values(size_t(stride) * kRows, 0.f);
  auto row = [&](int y) { return values.data() + size_t(y % kRows) * size_t(stride) + kPad; };
  auto load = [&](int y) {
    float* r = row(y);
    if (y >= h) {
      std::fill(r - kPad, r - kPad + stride, 0.f);
      return;
    }
    want(wanted, y + 1);
    loadRow(img, invert, y, r, kPad);
  };
  for (int y = 0; y < kRows; ++y) load(y);
  for (int y = 0; y < h; y += kBlock) {
    const int n = std::min(kBlock, h - y);
    float* rows[kRows];
    uint8_t* outs[kBlock];
    for (int i = 0; i <= n; ++i) rows[i] = row(y + i);
    for (int i = 0; i < n; ++i) outs[i] = out + size_t(y + i) * size_t(w);
    if (n == kBlock) floydSteinbergRows<kBlock>(rows, outs, w);
    else
      for (int i = 0; i < n; ++i) floydSteinbergRow(rows[i], rows[i + 1], outs[i], w);
    // The rows done make room for the rows a block below them.
    for (int r = y; r < y + n; ++r) {
      load(r + kRows);
      reportRows(done, r, h);
    }
  }
}

// The cells `kTaps` reaches in the row `dy` below a pixel: from dx `lo` to
// `hi`, none when `lo` > `hi`.
template <const auto& kTaps>
struct Reach {
  static constexpr int lo(int dy) {
    int m = 3;
    for (const Tap& t : kTaps)
      if (t.dy == dy) m = std::min(m, t.dx);
    return m;
  }
  static constexpr int hi(int dy) {
    int m = -3;
    for (const Tap& t : kTaps)
      if (t.dy == dy) m = std::max(m, t.dx);
    return m;
  }
  static constexpr bool has(int dx, int dy) {
    for (const Tap& t : kTaps)
      if (t.dx == dx && t.dy == dy) return true;
    return false;
  }
  static constexpr float weight(int dx, int dy) {
    for (const Tap& t : kTaps)
      if (t.dx == dx && t.dy == dy) return t.weight;
    return 0.f;
  }
};

// The cells a pixel feeds in one row below, held from the first pixel that
// adds to each until the last has: each cell is read and written once a
// row instead of once a share. A cell takes its shares in pixel order, as
// the rule spreads them, so every sum is the very same.
template <const auto& kTaps, int kDy>
struct BelowCarry {
  using R = Reach<kTaps>;
  static constexpr int lo = R::lo(kDy), hi = R::hi(kDy), size = hi >= lo ? hi - lo + 1 : 0;
  float cell[size > 0 ? size : 1] = {};  // cells x + lo ... x + hi at pixel x

  explicit BelowCarry(const float* row) {
    for (int k = 0; k + 1 < size; ++k) cell[k] = row[lo + k];
  }
  // Pixel x's error passed on; the cell at x + lo is final after it.
  void step(float* row, int x, float err) {
    if constexpr (size > 0) {
      cell[size - 1] = row[x + hi];
#pragma GCC unroll 5
      for (int k = 0; k < size; ++k)
        if (R::has(lo + k, kDy)) cell[k] += err * R::weight(lo + k, kDy);
      row[x + lo] = cell[0];
#pragma GCC unroll 5
      for (int k = 0; k + 1 < size; ++k) cell[k] = cell[k + 1];
    }
  }
  // The cells still held after the row's last pixel.
  void end(float* row, int w) {
    for (int k = 0; k + 1 < size; ++k) row[w + lo + k] = cell[k];
  }
};

// One row of a kernel that reaches at most two cells right and two rows
// down, the row's own next two cells carried in registers: the chain of
// sums from pixel to pixel never waits on memory.
template <const auto& kTaps>
void diffuseRow(float* cur, float* below1, float* below2, uint8_t* out, int w) {
  using R = Reach<kTaps>;
  static_assert(R::lo(0) >= 1 && R::hi(0) <= 2 && R::lo(1) >= -2 && R::hi(1) <= 2 && R::lo(2) >= -2 && R::hi(2) <= 2 &&
                R::hi(3) < R::lo(3));
  float next = cur[0], after = cur[1];  // cells x and x + 1, their shares so far
  BelowCarry<kTaps, 1> one(below1);
  BelowCarry<kTaps, 2> two(below2);
  for (int x = 0; x < w; ++x) {
    const float v = next;
    const bool burn = v < 128.f;
    out[x] = burn ? 255 : 0;
    const float err = v - (burn ? 0.f : 255.f);
    if constexpr (R::has(1, 0)) next = after + err * R::weight(1, 0);
    else next = after;
    if constexpr (R::has(2, 0)) after = cur[x + 2] + err * R::weight(2, 0);
    else after = cur[x + 2];
    one.step(below1, x, err);
    two.step(below2, x, err);
  }
  one.end(below1, w);
  two.end(below2, w);
}

template <const auto& kTaps>
void diffuse(const GrayImage& img, bool invert, uint8_t* out, const RowsDone& done, const RowsWanted& wanted) {
  const int w = img.width, h = img.height;
  constexpr int kPad = 2, kRows = 3;
  const int stride = w + 2 * kPad;
  // Three rolling rows of error-carrying values, padded so taps never test bounds.
  std::vector<float> rows(size_t(stride) * kRows, 0.f);
  auto row = [&](int y) { return rows.data() + size_t(y % kRows) * size_t(stride) + kPad; };
  want(wanted, std::min(h, kRows));
  for (int y = 0; y < std::min(h, kRows); ++y) loadValues(img, invert, y, row(y));
  // The row two ahead takes the place of a row done: load its pixels.
  auto reload = [&](int y) {
    float* cur = row(y);
    if (y + kRows < h) {
      want(wanted, y + kRows + 1);
      loadRow(img, invert, y + kRows, cur, kPad);
    } else {
      std::fill(cur - kPad, cur - kPad + stride, 0.f);
    }
    reportRows(done, y, h);
  };
  for (int y = 0; y < h; ++y) {
    float* cur = row(y);
    float* below[2] = {row(y + 1), row(y + 2)};
    diffuseRow<kTaps>(cur, below[0], below[1], out + size_t(y) * size_t(w), w);
    reload(y);
  }
}

}  // namespace

bool isDither(std::string_view n) {
  return n == "threshold" || n == "ordered" || n == "floydSteinberg" || n == "atkinson" || n == "jarvis" ||
         n == "stucki" || n == "grayscale";
}

std::vector<uint8_t> dither(const GrayImage& img, std::string_view name, bool invert) {
  std::vector<uint8_t> out(img.pixels.size(), 0);
  dither(img, name, invert, out.data(), nullptr);
  return out;
}

void dither(const GrayImage& img, std::string_view name, bool invert, uint8_t* out, const RowsDone& done) {
  dither(img, name, invert, out, done, nullptr);
}

void dither(const GrayImage& img, std::string_view name, bool invert, uint8_t* out, const RowsDone& done,
            const RowsWanted& wanted) {
  if (img.pixels.empty()) {
    if (done) done(img.height);
    return;
  }
  const int w = img.width, h = img.height;
  auto value = [&](size_t i) { return invert ? 255 - img.pixels[i] : img.pixels[i]; };
  // The pixel-by-pixel dithers, a row at a time.
  auto eachRow = [&](auto&& level) {
    for (int y = 0; y < h; ++y) {
      want(wanted, y + 1);
      const size_t row = size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) out[row + size_t(x)] = level(value(row + size_t(x)), x, y);
      reportRows(done, y, h);
    }
  };
  if (name == "threshold") {
    eachRow([](int v, int, int) { return uint8_t(v < 128 ? 255 : 0); });
  } else if (name == "grayscale") {
    eachRow([](int v, int, int) { return uint8_t(255 - v); });
  } else if (name == "ordered") {
    // Thresholds at the middle of each of the 64 steps: 2, 6, ... 254.
    eachRow([](int v, int x, int y) { return uint8_t(v < kBayer8[y & 7][x & 7] * 4 + 2 ? 255 : 0); });
  } else if (name == "atkinson") {
    diffuse<kAtkinson>(img, invert, out, done, wanted);
  } else if (name == "jarvis") {
    diffuse<kJarvis>(img, invert, out, done, wanted);
  } else if (name == "stucki") {
    diffuse<kStucki>(img, invert, out, done, wanted);
  } else {
    floydSteinberg(img, invert, out, done, wanted);
  }
}

double levelPower(uint8_t level, double power, double minPower, bool grayscale) {
  if (level == 0) return 0;
  if (!grayscale) return power;
  return minPower + (power - minPower) * (level / 255.0);
}

}  // namespace orva::raster
