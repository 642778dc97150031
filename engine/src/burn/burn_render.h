#pragma once
// The prepared burn drawn as a picture for the burn preview: burnt lines in
// a dark brown whose opacity follows the power, travel in translucent blue.

#include <cstdint>
#include <vector>

#include "burn/burn_job.h"

namespace orva {

struct BurnPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // red, green, blue, alpha; rows from the back of the bed
};

// The picture is never larger than about 16 million pixels: a finer
// `pixelsPerMM` is lowered to fit.
BurnPicture renderBurn(const PreparedBurn& burn, double pixelsPerMM, bool travel);

}  // namespace orva
