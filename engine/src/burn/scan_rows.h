#pragma once
// Fill and image mode: the area is swept by parallel scan lines `interval`
// apart. Each line runs in from its overscan with the beam off, burns its
// spans, and runs out again; in both directions when asked, every other line
// reversed, each then moved back by half the scan offset for its speed.

#include <cstdint>
#include <functional>
#include <vector>

#include "burn/stroke.h"
#include "document.h"
#include "raster/picture_raster.h"

namespace orva {

struct ScanSettings {
  double interval = 0.1;
  double overscan = 0;
  double angle = 0;  // degrees, scan direction from +x, counter-clockwise
  bool bidirectional = true;
  double offset = 0;  // the measured two-way offset at this speed, mm
};

// Areas by the even-odd rule of each shape, then joined: the filled area of a layer.
std::vector<std::vector<Point>> fillArea(const std::vector<std::vector<std::vector<Point>>>& shapesClosed);

// Hatch lines over `area` (non-overlapping rings, even-odd) at `power`.
// `reverseFirst` says whether the first line runs backwards (continues an
// earlier sweep); it is updated for the next sweep.
std::vector<Stroke> hatch(const std::vector<std::vector<Point>>& area, const ScanSettings& s, double power,
                          bool& reverseFirst);

// Raster lines of burn levels (0 = none) on `grid`; `powerOf` maps a level to percent.
std::vector<Stroke> imageRows(const std::vector<uint8_t>& levels, const raster::Grid& grid, const ScanSettings& s,
                              const double (&powerOf)[256], bool& reverseFirst);
// The same lines handed to `sink` one by one (the stroke is reused after the
// call): a photo's millions of moves need not be held twice.
using StrokeSink = std::function<void(const Stroke&)>;
void imageRows(const std::vector<uint8_t>& levels, const raster::Grid& grid, const ScanSettings& s,
               const double (&powerOf)[256], bool& reverseFirst, const StrokeSink& sink);
// Rows [first, end) of the grid alone, so that the rows can be made as their
// levels come: the lines of consecutive ranges are those of the whole grid.
void imageRows(const uint8_t* levels, const raster::Grid& grid, int first, int end, const ScanSettings& s,
               const double (&powerOf)[256], bool& reverseFirst, const StrokeSink& sink);

// The x of every column edge of `grid` (0 to grid.columns) as image rows
// move to it: for the lines that run forwards, then for those that run
// backwards.
std::vector<double> imageRowXs(const raster::Grid& grid, const ScanSettings& s);
// Whether a row of levels has a cell to burn, which makes it a line.
bool rowBurns(const uint8_t* row, int columns, const double (&powerOf)[256]);
// How many of rows [first, end) are lines; the counts of consecutive ranges
// add up.
size_t countImageLines(const uint8_t* levels, const raster::Grid& grid, int first, int end,
                       const double (&powerOf)[256]);
// At most as many points as the lines of any levels on `grid` hold: room
// that can be made before the levels are known.
size_t imageRowPointsAtMost(const raster::Grid& grid, const ScanSettings& s);

// Between two burnt spans of one line the head keeps going with the beam off
// unless the gap is this long, in which case the line is split and the head
// travels at the rapid rate.
double gapToSplit(const ScanSettings& s);

}  // namespace orva
