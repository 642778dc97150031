#pragma once
// Dithering: grey pixels to burn levels. A level is 0 (no burn) to 255 (full
// layer power); every dither but "grayscale" gives only 0 and 255.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "raster/picture_raster.h"

namespace orva::raster {

// "threshold", "ordered", "floydSteinberg", "atkinson", "jarvis", "stucki",
// "grayscale".
bool isDither(std::string_view name);

// Burn levels, one per pixel in the image's order. `invert` burns the light
// parts instead of the dark ones. An unknown name dithers as "floydSteinberg".
std::vector<uint8_t> dither(const GrayImage& image, std::string_view name, bool invert);

// The same into `out` (room for every pixel), top row first, telling
// `rowsDone` how many rows are final every so often and once at the end, so
// that the rows can be used while the ones below are being made. A
// `rowsDone` that throws stops the work there.
using RowsDone = std::function<void(int rows)>;
void dither(const GrayImage& image, std::string_view name, bool invert, uint8_t* out, const RowsDone& rowsDone);

// The same for an image whose rows are made while it is dithered: before a
// row is first read, `wanted(rows)` is told how many rows from the top must
// be in, and returns once they are (or throws, which stops the work there).
using RowsWanted = std::function<void(int rows)>;
void dither(const GrayImage& image, std::string_view name, bool invert, uint8_t* out, const RowsDone& rowsDone,
            const RowsWanted& wanted);

// The power in percent that a level burns at: full levels at `power`,
// "grayscale" levels spread between `minPower` (lightest grey) and `power`
// (black); level 0 is always 0.
double levelPower(uint8_t level, double power, double minPower, bool grayscale);

}  // namespace orva::raster
