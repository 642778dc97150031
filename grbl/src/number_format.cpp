#include "grbl/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace grbl {

namespace {

// Writes a count of thousandths as a decimal without trailing zeros.
void appendThousandths(std::string& out, bool negative, uint64_t units) {
  if (units == 0) {
    out.push_back('0');
    return;
  }
  if (negative) out.push_back('-');
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, units / 1000);
  (void)ec;
  out.append(buf, end);
  unsigned frac = unsigned(units % 1000);
  if (frac == 0) return;
  char digits[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
  int n = 3;
  while (digits[n - 1] == '0') --n;
  out.push_back('.');
  out.append(digits, size_t(n));
}

// The exact decimal expansion decides: the stored value's digits past the
// third decimal, read far enough that no double can be mistaken for a tie.
void appendExact(std::string& out, double value) {
  const bool negative = std::signbit(value);
  double x = std::fabs(value);
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 40);
  if (ec != std::errc()) {
    out.push_back('0');
    return;
  }
  std::string_view s(buf, size_t(end - buf));
  size_t dot = s.find('.');
  std::string digits(s.substr(0, dot));
  std::string_view frac = s.substr(dot + 1);
  digits.append(frac.substr(0, 3));
  bool up = frac[3] >= '5';
  // Round the digit string up by one in its last place.
  if (up) {
    size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  std::string intPart = digits.substr(0, digits.size() - 3);
  std::string fracPart = digits.substr(digits.size() - 3);
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  size_t firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  if (intPart == "0" && fracPart.empty()) {
    out.push_back('0');
    return;
  }
  if (negative) out.push_back('-');
  out += intPart;
  if (!fracPart.empty()) {
    out.push_back('.');
    out += fracPart;
  }
}

}  // namespace

void appendFmt(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  const double x = std::fabs(value);
  if (x < 1e9) {
    // The fast road: the product is exact enough that only values within a
    // hair of a tie need the exact expansion.
    const double t = x * 1000;
    const double f = t - std::floor(t);
    if (std::fabs(f - 0.5) > 1e-6) {
      appendThousandths(out, std::signbit(value), uint64_t(std::floor(t + 0.5)));
      return;
    }
  }
  appendExact(out, value);
}

bool fmtThousandthsExactly(double value, int64_t& q) {
  q = 0;
  if (!std::isfinite(value)) return true;
  if (std::fabs(value) >= 9e15) return false;
  // Near a tie only the exact expansion decides: read back what it writes.
  std::string text;
  appendExact(text, value);
  bool negative = false;
  int64_t whole = 0, frac = 0;
  int fracDigits = 0;
  bool inFraction = false;
  for (char c : text) {
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      inFraction = true;
    } else if (inFraction) {
      frac = frac * 10 + (c - '0');
      ++fracDigits;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  while (fracDigits++ < 3) frac *= 10;
  q = whole * 1000 + frac;
  if (negative) q = -q;
  return true;
}

std::string fmt(double value) {
  std::string out;
  appendFmt(out, value);
  return out;
}

}  // namespace grbl
