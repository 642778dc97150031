#pragma once
// Numbers as they are written into G-code: at most three decimals, no
// trailing zeros, never "-0", never NaN or infinity. Every G-code writer of
// the engine uses this one rule, so equal values always read the same and
// lines stay short.

#include <cmath>
#include <cstdint>
#include <cstring>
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
bool fmtThousandthsExactly(double value, int64_t& thousandths);
inline bool fmtThousandths(double value, int64_t& thousandths) {
  // The common road inline: a burn asks this for every move it lists.
  const double x = std::fabs(value);
  if (x < 1e9) {
    const double t = x * 1000;
    const double f = t - std::floor(t);
    if (std::fabs(f - 0.5) > 1e-6) {
      const int64_t units = int64_t(std::floor(t + 0.5));
      thousandths = std::signbit(value) ? -units : units;
      return true;
    }
  }
  return fmtThousandthsExactly(value, thousandths);
}

// Writes a count of thousandths by the same rule ("-12.5" for -12500) at
// `at` and returns the end. Up to four bytes past the end may be
// overwritten, so leave room for 24 + 4. A burn writes tens of millions of
// these: digits come from tables, three at a time.
char* writeThousandths(char* at, int64_t q);

}  // namespace orva
