#pragma once
// The two number formatters every screen shows numbers with. `fmt` also writes
// the numbers of G-code commands, so its output is part of the wire format.
#include <cstdint>
#include <string>

// The G-code number format (grbl/number_format.h): at most three decimals,
// no trailing zeros, never "-0", an exact tie rounded away from zero. A NaN
// or an infinity raises std::invalid_argument: such a value must never reach
// the laser as a number.
std::string fmt(double value);

// A number's text and its unit joined by a no-break space, so a wrapping
// line never leaves the unit alone at the start of the next one.
std::string withUnit(const std::string& number, const std::string& unit);

// The integer with a comma between groups of three digits: 1234567 -> 1,234,567.
std::string grouped(long long value);
