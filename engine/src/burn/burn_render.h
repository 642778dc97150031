#pragma once
// The prepared burn drawn as a picture for the burn preview: burnt lines in
// a dark brown whose opacity follows the power, travel in translucent blue.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "burn/burn_job.h"

namespace orva {

struct BurnPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // red, green, blue, alpha; rows from the back of the bed
};

// The picture's size in pixels and the resolution it is drawn at. It is
// never larger than about 16 million pixels: a finer `pixelsPerMM` is
// lowered to fit.
struct BurnFrame {
  int width = 0, height = 0;
  double pixelsPerMM = 0;
  size_t rgbaBytes() const { return size_t(width) * size_t(height) * 4; }
  size_t base64Chars() const { return (rgbaBytes() + 2) / 3 * 4; }
};
BurnFrame burnFrame(const PreparedBurn& burn, double pixelsPerMM);

// How drawBurn hands out the pixels: their RGBA bytes, or the base64 text
// of those bytes (padded with '=').
enum class PixelForm { rgba, base64 };

// Draws the picture into `out` (frame.rgbaBytes() or frame.base64Chars()
// long) in `bands` bands of rows at once, 0 for one a core. Each band draws
// every move that reaches it on a canvas of its own, so the picture is the
// one a single band draws, pixel for pixel.
void drawBurn(const PreparedBurn& burn, const BurnFrame& frame, bool travel, PixelForm form, char* out,
              unsigned bands = 0);

BurnPicture renderBurn(const PreparedBurn& burn, double pixelsPerMM, bool travel, unsigned bands = 0);

// Moves held in the reply's compact form are read once before the bands
// draw, in the stretches they were written in, on as many threads as there
// are bands (fewer when a thread would read fewer than `moves`, 2^18 unless
// a test says otherwise).
void readStretchesFrom(size_t moves);

}  // namespace orva
