#pragma once
// Burn preparation: a design (or a material test) to the G-code of a job, the
// moves the preview draws and the time the controller will take.

#include <string>
#include <utility>
#include <vector>

#include "burn/gcode_writer.h"
#include "document.h"
#include "gcode/estimate.h"

namespace orva {

struct ScanOffsetRow {
  double speed = 0, offset = 0;
};

// The two-way offset at `speed`: between two measured speeds the value in
// between, beyond the ends the nearest row's; 0 without rows.
double scanOffsetAt(std::vector<ScanOffsetRow> rows, double speed);

struct BurnOptions {
  std::vector<ScanOffsetRow> scanOffsets;
  RotarySettings rotary;
  MachineLimits limits;
};

struct PreparedBurn {
  std::string name = "Design";
  // The reply as far as it is written: its head and the G-code (see
  // GcodeWriter); burnReplyJson completes it.
  std::string reply;
  Bed bed;
  std::vector<BurnMove> moves;  // in burn order
  double estimatedSeconds = 0;
  std::vector<std::pair<std::string, std::string>> layers;  // name, detail in burn order
  bool rotary = false, startsAtLaserPosition = false, outsideBed = false;
  std::vector<std::string> skipped;
  size_t lines = 0;
};

// Throws CommandError with a sentence when nothing would burn.
PreparedBurn prepareBurn(const Document& doc, const BurnOptions& options, const std::string& name = "Design");

// The whole reply of "prepareBurn" and "materialTest", {"ok": {...}}, as JSON
// text: `burn.reply` completed and handed over (it is left empty).
//
// `packed`: the moves are not listed in the JSON but counted ("packedMoves":
// n), and follow the JSON text after one zero byte, padded with zeros to a
// multiple of 4 bytes from the reply's start: n moves of 12 bytes each,
// little-endian (int32 x, int32 y in thousandths of a millimetre, uint16
// power in thousandths, uint8 kind, one zero byte). Millions of moves take a
// fifth of the room they take as text, and are read without parsing.
std::string burnReplyJson(PreparedBurn& burn, bool packed = false);

// The one-line summary of a layer's burn settings, as the layer list shows it.
std::string layerDetail(const Layer& layer);

}  // namespace orva
