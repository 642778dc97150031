/*
 * Builds number texts without shared state; a non-finite value is stopped before the G-code
 * formatter sees it.
 */
#include "fmt.h"

#include <cmath>
#include <stdexcept>

#include "grbl/number_format.h"

std::string fmt(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("The number is not finite.");
  return grbl::fmt(value);
}

std::string withUnit(const std::string& number, const std::string& unit) { return number + "\u00A0" + unit; }

std::string grouped(long long value) {
  // Negated as unsigned, because -value would overflow for the smallest long long.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // 1234567 has 7 digits: commas go in at i = 1 and i = 4, with 6 and 3 digits left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
