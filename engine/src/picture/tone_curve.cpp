/*
 * Builds the tone as a 256-entry table and runs grey pixels through it. Each level passes
 * brightness, contrast and gamma in that order, held to 0..1 before the power is taken. A neutral
 * tone leaves the pixels untouched.
 */
#include "picture/tone_curve.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace orva {

std::array<uint8_t, 256> toneTable(const Tone& t) {
  const double b = std::clamp(std::isfinite(t.brightness) ? t.brightness : 0, -1.0, 1.0);
  const double c = std::clamp(std::isfinite(t.contrast) ? t.contrast : 0, -1.0, 1.0);
  const double g = std::clamp(std::isfinite(t.gamma) ? t.gamma : 1, 0.2, 3.0);
  // Contrast as a slope about middle grey: 0 keeps it, +1 is a hard step,
  // -1 flattens to grey.
  const double slope = std::tan((std::min(c, 0.998) + 1) * M_PI / 4);
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    double v = i / 255.0;
    v = std::clamp(v + b, 0.0, 1.0);
    // The slope is 1 at contrast 0 and, with the cap at 0.998, about 637 at most.
    v = std::clamp((v - 0.5) * slope + 0.5, 0.0, 1.0);
    // With gamma 2, level 64 becomes 128.
    v = std::pow(v, 1.0 / g);
    table[i] = uint8_t(std::lround(v * 255));
  }
  return table;
}

void applyTone(cv::Mat& grey, const Tone& tone) {
  if (isNeutral(tone)) return;
  const auto table = toneTable(tone);
  cv::Mat lut(1, 256, CV_8U, const_cast<uint8_t*>(table.data()));
  cv::LUT(grey, lut, grey);
}

bool isNeutral(const Tone& t) { return t.brightness == 0 && t.contrast == 0 && t.gamma == 1; }

}  // namespace orva
