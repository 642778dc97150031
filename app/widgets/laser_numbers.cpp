/*
 * Turns raw numbers into display text and whole percents, with bad or out-of-range input brought
 * to a bound.
 */
#include "laser_numbers.h"

#include <cmath>

#include "fmt.h"

QString clock(double seconds) {
  // NaN and infinity count as zero. Rounding comes before the split, so 59.6 reads 1:00, not 0:60.
  long long s = std::isfinite(seconds) ? std::llround(seconds) : 0;
  if (s < 0) s = 0;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

QString mm1(double millimetres) { return QString::fromStdString(fmt(std::round(millimetres * 10) / 10)); }

int wholePercent(long long done, long long total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(done * 100 / total);
}
