#pragma once
// Numbers as they are written into G-code: at most three decimals, no
// trailing zeros, never "-0", never NaN or infinity. Every G-code writer of
// the engine uses this one rule, so equal values always read the same and
// lines stay short.

#include <cstdint>
#include <string>

namespace orva {

// Rounds to three decimals; an exact tie (decided on the stored double, not
// on its shortest decimal form) rounds away from zero: 0.0625 → "0.063",
// 1.0005 (stored just below the tie) → "1". NaN and infinities give "0".
std::string fmt(double value);
void appendFmt(std::string& out, double value);

// The number appendFmt writes, as its count of thousandths (the written form
// is that count with the decimal point put in). False beyond about 9e15,
// where only appendFmt itself can write the value.
bool fmtThousandths(double value, int64_t& thousandths);

}  // namespace orva
