#include "fmt.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {
// Adds one to the last digit of a decimal text such as "12.062", carrying
// through the point; "9.999" becomes "10.000".
std::string incrementLastDigit(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    char& c = digits[i];
    if (c == '.') continue;
    if (c < '9') {
      ++c;
      return digits;
    }
    c = '0';
  }
  return "1" + digits;
}

// A double lies exactly halfway between two thousandths only when it is
// (2k+1)/2000 and dyadic at once, which means 16 * value is an odd integer.
bool exactThousandthTie(double magnitude) {
  const double sixteen = magnitude * 16.0;          // exact: a power of two
  if (sixteen >= 9007199254740992.0) return false;  // integers only up there
  double whole;
  if (std::modf(sixteen, &whole) != 0.0) return false;
  return std::fmod(whole, 2.0) == 1.0;
}
}  // namespace

std::string fmt(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("The number is not finite.");
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  std::vector<char> buffer(400);
  std::string text;
  if (exactThousandthTie(magnitude)) {
    // Such a value has exactly four decimals, the last one a 5: drop it and
    // round the rest up (away from zero for either sign).
    std::snprintf(buffer.data(), buffer.size(), "%.4f", magnitude);
    text = buffer.data();
    text.pop_back();
    text = incrementLastDigit(text);
  } else {
    // glibc prints the exactly rounded decimal expansion.
    int n = std::snprintf(buffer.data(), buffer.size(), "%.3f", magnitude);
    if (n >= static_cast<int>(buffer.size())) {
      buffer.resize(static_cast<size_t>(n) + 1);
      std::snprintf(buffer.data(), buffer.size(), "%.3f", magnitude);
    }
    text = buffer.data();
  }
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty() || text == "0") return "0";
  return negative ? "-" + text : text;
}

std::string withUnit(const std::string& number, const std::string& unit) { return number + "\u00A0" + unit; }

std::string grouped(long long value) {
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
