#pragma once
// The two number formatters every screen shows numbers with. `fmt` also writes
// the numbers of G-code commands, so its output is part of the wire format.
#include <cstdint>
#include <string>

// At most three decimals, no trailing zeros, never "-0". A value exactly
// halfway between two thousandths (as the stored double stands) rounds away
// from zero. A NaN or an infinity raises std::invalid_argument: such a value
// must never reach the laser as a number.
std::string fmt(double value);

// The integer with a comma between groups of three digits: 1234567 -> 1,234,567.
std::string grouped(long long value);
