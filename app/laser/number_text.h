#pragma once
// Numbers as the laser side writes them on the wire and in its notes: at most
// `maxDecimals` decimals, trailing zeros and a trailing point removed, "-0"
// written "0". An exact tie at the last decimal rounds away from zero.

#include <QString>

QString numberText(double value, int maxDecimals = 3);
