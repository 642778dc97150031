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

// One row of Floyd–Steinberg with the error carried in registers: the
// pixel to the right and the three cells below that a pixel feeds are held
// until no later pixel adds to them. Every cell takes its shares in the
// same order as the general loop, so the levels are the very same. A share
// of a zero error is added here where that loop skips it: adding zero
// changes no value.
void floydSteinbergRow(const float* cur, float* below, uint8_t* out, int w) {
  const float right7 = kFloydSteinberg[0].weight, below3 = kFloydSteinberg[1].weight,
              below5 = kFloydSteinberg[2].weight, below1 = kFloydSteinberg[3].weight;
  float next = cur[0];
  float left = below[-1], under = below[0];  // partial sums of the cells below x - 1 and x
  for (int x = 0; x < w; ++x) {
    const float v = next;
    const bool burn = v < 128.f;
    out[x] = burn ? 255 : 0;
    const float err = v - (burn ? 0.f : 255.f);
    next = cur[x + 1] + err * right7;
    below[x - 1] = left + err * below3;
    left = under + err * below5;
    under = below[x + 1] + err * below1;
  }
  below[w - 1] = left;
}

// Rows between two reports of progress: a few hundred kilobytes of levels.
constexpr int kRowsPerReport = 32;

void reportRows(const RowsDone& done, int y, int h) {
  if (done && ((y + 1) % kRowsPerReport == 0 || y + 1 == h)) done(y + 1);
}

void want(const RowsWanted& wanted, int rows) {
  if (wanted) wanted(rows);
}

template <size_t N>
void diffuse(const GrayImage& img, bool invert, const std::array<Tap, N>& taps, uint8_t* out, const RowsDone& done,
             const RowsWanted& wanted) {
  const int w = img.width, h = img.height;
  constexpr int kPad = 2, kRows = 3;
  const int stride = w + 2 * kPad;
  // Three rolling rows of error-carrying values, padded so taps never test bounds.
  std::vector<float> rows(size_t(stride) * kRows, 0.f);
  auto row = [&](int y) { return rows.data() + size_t(y % kRows) * size_t(stride) + kPad; };
  want(wanted, std::min(h, kRows));
  for (int y = 0; y < std::min(h, kRows); ++y) {
    float* r = row(y);
    for (int x = 0; x < w; ++x) r[x] = invert ? 255.f - img.at(x, y) : float(img.at(x, y));
  }
  for (int y = 0; y < h; ++y) {
    float* cur = row(y);
    float* below[2] = {row(y + 1), row(y + 2)};
    uint8_t* o = out + size_t(y) * size_t(w);
    if constexpr (N == kFloydSteinberg.size()) {
      if (&taps == &kFloydSteinberg) {
        floydSteinbergRow(cur, below[0], o, w);
        std::fill(cur - kPad, cur - kPad + stride, 0.f);
        if (y + kRows < h) {
          want(wanted, y + kRows + 1);
          for (int x = 0; x < w; ++x) cur[x] = invert ? 255.f - img.at(x, y + kRows) : float(img.at(x, y + kRows));
        }
        reportRows(done, y, h);
        continue;
      }
    }
    for (int x = 0; x < w; ++x) {
      const float v = cur[x];
      const bool burn = v < 128.f;
      o[x] = burn ? 255 : 0;
      const float err = v - (burn ? 0.f : 255.f);
      if (err == 0.f) continue;
      for (const Tap& t : taps) {
        float* target = t.dy == 0 ? cur : below[t.dy - 1];
        target[x + t.dx] += err * t.weight;
      }
    }
    // The row two ahead takes the place of this one: load its pixels.
    std::fill(cur - kPad, cur - kPad + stride, 0.f);
    if (y + kRows < h) {
      want(wanted, y + kRows + 1);
      for (int x = 0; x < w; ++x) cur[x] = invert ? 255.f - img.at(x, y + kRows) : float(img.at(x, y + kRows));
    }
    reportRows(done, y, h);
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
    diffuse(img, invert, kAtkinson, out, done, wanted);
  } else if (name == "jarvis") {
    diffuse(img, invert, kJarvis, out, done, wanted);
  } else if (name == "stucki") {
    diffuse(img, invert, kStucki, out, done, wanted);
  } else {
    diffuse(img, invert, kFloydSteinberg, out, done, wanted);
  }
}

double levelPower(uint8_t level, double power, double minPower, bool grayscale) {
  if (level == 0) return 0;
  if (!grayscale) return power;
  return minPower + (power - minPower) * (level / 255.0);
}

}  // namespace orva::raster
