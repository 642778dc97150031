#pragma once
// Pictures as grey pixels on the grid they burn on. The burn preparation and
// the photo preview share these calls, so the preview shows exactly what the
// laser will burn.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "document.h"

namespace orva::raster {

// 8-bit grey, 0 = black, 255 = white, rows top (back of the bed) first.
struct GrayImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes an embedded picture to grey; transparent parts count as white
// (nothing burns there). Throws CommandError when the bytes are not a picture.
GrayImage decodePicture(const Picture& picture);

// The same, remembered for the pictures decoded last, so preparing the same
// design again does not decode its photos again. Thread-safe.
std::shared_ptr<const GrayImage> decodedPicture(const std::shared_ptr<const Picture>& picture);

// Brightness and contrast in -1..1 (0 unchanged), gamma 0.2..3 (1 unchanged;
// above 1 lightens the mid-tones) as a lookup table from grey to grey.
std::array<uint8_t, 256> toneTable(const Tone& tone);
void applyTone(GrayImage& image, const Tone& tone);

// Where a picture lands on a bed-aligned grid of square cells `interval` mm
// wide: column 0 starts at `left`, row 0 ends at `top` (rows go towards the
// front). Cells outside the picture are white.
struct Grid {
  double left = 0, top = 0, interval = 0.1;
  int columns = 0, rows = 0;
};

// The grid that covers an image shape's bounds on the bed.
Grid gridFor(const Shape& image, double interval);

// The toned picture of an image shape sampled onto `grid` (its rotation and
// size honoured). Throws CommandError when the picture cannot be decoded.
GrayImage pictureOnGrid(const Shape& image, const Grid& grid);

}  // namespace orva::raster
