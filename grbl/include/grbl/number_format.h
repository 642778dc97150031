#pragma once
// Numbers as they are written into G-code: at most three decimals, no
// trailing zeros, never "-0", never NaN or infinity. Every G-code writer,
// the engine's and the application's, and every number a screen shows use
// this one rule, so equal values always read the same and lines stay short.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace grbl {

// Rounds to three decimals; an exact tie (decided on the stored double, not
// on its shortest decimal form) rounds away from zero: 0.0625 → "0.063",
// 1.0005 (stored just below the tie) → "1". NaN and infinities give "0".
std::string fmt(double value);
void appendFmt(std::string& out, double value);

// The number appendFmt writes, as its count of thousandths (the written form
// is that count with the decimal point put in). False beyond about 9e15,
// where only appendFmt itself can write the value.
// The slow road of fmtThousandths (huge values, near-ties, NaN): exact for
// every value, but it writes the number out to read it back.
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

namespace detail {

// Three digits a number below a thousand needs, as text: without leading
// zeros (whole millimetres), with them (the thousands below a larger
// number), and as a fraction (".5" for 500, nothing for 0).
struct DigitTables {
  char whole[1000][4], padded[1000][4], fraction[1000][4];
  uint8_t wholeLength[1000], fractionLength[1000];
  constexpr DigitTables() : whole(), padded(), fraction(), wholeLength(), fractionLength() {
    for (int n = 0; n < 1000; ++n) {
      const char d[3] = {char('0' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10)};
      const int lead = n >= 100 ? 0 : n >= 10 ? 1 : 2;
      for (int i = lead; i < 3; ++i) whole[n][i - lead] = d[i];
      wholeLength[n] = uint8_t(3 - lead);
      for (int i = 0; i < 3; ++i) padded[n][i] = d[i];
      int last = 3;
      while (last > 0 && d[last - 1] == '0') --last;
      if (last > 0) {
        fraction[n][0] = '.';
        for (int i = 0; i < last; ++i) fraction[n][i + 1] = d[i];
      }
      fractionLength[n] = uint8_t(last > 0 ? last + 1 : 0);
    }
  }
};
inline constexpr DigitTables kDigits;

}  // namespace detail

// Writes a count of thousandths by the same rule ("-12.5" for -12500) at
// `at` and returns the end. Up to four bytes past the end may be
// overwritten, so leave room for 24 + 4. A burn writes tens of millions of
// these: digits come from tables, three at a time.
inline char* writeThousandths(char* at, int64_t q) {
  uint64_t u = uint64_t(q);
  if (q < 0) {
    *at++ = '-';
    u = 0 - u;
  }
  uint64_t whole = u / 1000;
  const unsigned frac = unsigned(u - whole * 1000);
  if (whole < 1000) {
    std::memcpy(at, detail::kDigits.whole[whole], 4);
    at += detail::kDigits.wholeLength[whole];
  } else {
    // Groups of three from the right, the first without its leading zeros.
    unsigned groups[7];
    int n = 0;
    while (whole >= 1000) {
      const uint64_t higher = whole / 1000;
      groups[n++] = unsigned(whole - higher * 1000);
      whole = higher;
    }
    std::memcpy(at, detail::kDigits.whole[whole], 4);
    at += detail::kDigits.wholeLength[whole];
    while (n) {
      std::memcpy(at, detail::kDigits.padded[groups[--n]], 4);
      at += 3;
    }
  }
  std::memcpy(at, detail::kDigits.fraction[frac], 4);
  return at + detail::kDigits.fractionLength[frac];
}

}  // namespace grbl
