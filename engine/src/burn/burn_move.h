#pragma once

#include <cstdint>

namespace orva {

// One move of the preview's list, as the reply writes it: a photo has
// millions, so they are kept small.
// Its bytes are also the packed form of the list (little-endian, 12 bytes a
// move), so the padding is named and always zero.
struct BurnMove {
  int32_t x, y;    // bed position, thousandths of a millimetre
  uint16_t power;  // thousandths of full power
  uint8_t kind;    // 0 travel, 1 laser move
  uint8_t zero = 0;
};
static_assert(sizeof(BurnMove) == 12);

}  // namespace orva
