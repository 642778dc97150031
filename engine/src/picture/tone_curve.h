#pragma once
// A picture's tone (brightness, contrast, gamma) as one lookup table over
// grey levels, so it costs one pass whatever the settings.

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "document.h"

namespace orva {

// Grey level in → grey level out (0 black .. 255 white). Brightness and
// contrast run from -1 to 1 (0 unchanged); gamma above 1 lightens the
// middle tones, below 1 darkens them. Values outside their ranges are held
// to them.
std::array<uint8_t, 256> toneTable(const Tone& tone);

// `grey` (8-bit, one channel) with the tone applied, in place.
void applyTone(cv::Mat& grey, const Tone& tone);

bool isNeutral(const Tone& tone);

}  // namespace orva
