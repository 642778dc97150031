#pragma once
// Names made of plain words, for identifiers other programs read.
#include <string>
#include <string_view>

namespace bridge {

// Lower-case a to z and 0 to 9 kept, every run of anything else one
// `separator` (none at either end): "Büro Laser" → "b-ro-laser".
std::string plainWords(std::string_view text, char separator);

}  // namespace bridge
