#pragma once
// The bridge's own multicast DNS host name, without ".local".
#include <string>
#include <string_view>

namespace bridge {

// Lower-case a to z and 0 to 9 kept, every run of anything else one
// `separator` (none at either end): "Büro Laser" → "b-ro-laser".
std::string plainWords(std::string_view text, char separator);

// "Workshop-PC.home" → "workshop-pc-orva"; a name with nothing usable gives
// "bridge-orva".
std::string announceHostOf(std::string_view computerName);

// The same for this computer's host name.
std::string announceHost();

}  // namespace bridge
