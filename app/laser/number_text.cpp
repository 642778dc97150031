#include "laser/number_text.h"

#include <cmath>
#include <cstdio>
#include <string>

QString numberText(double value, int maxDecimals) {
  if (!std::isfinite(value)) return QStringLiteral("0");
  // printf rounds exact ties to even; decide ties on the exact stored value
  // (which glibc prints digit for digit) and round those away from zero.
  char exact[512];
  std::snprintf(exact, sizeof exact, "%.*f", maxDecimals + 40, std::fabs(value));
  std::string digits(exact);
  const auto point = digits.find('.');
  const std::string tail = digits.substr(point + 1 + maxDecimals);
  const bool tie = tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos;
  double magnitude = std::fabs(value);
  if (tie) magnitude += 0.5 * std::pow(10.0, -maxDecimals);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", maxDecimals, magnitude);
  std::string s(buf);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s != "0" && value < 0) s = "-" + s;
  return QString::fromStdString(s);
}
