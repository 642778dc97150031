/*
 * Names a byte for messages: four GRBL realtime bytes get a description, others their hex value.
 */
#include "laser/realtime_guard.h"

#include "grbl/realtime.h"

QString controlByteName(unsigned char byte) {
  switch (static_cast<char>(byte)) {
    case grbl::kSoftReset:
      return QStringLiteral("0x18, reset");
    case grbl::kFeedHold:
      return QStringLiteral("\"!\", feed hold");
    case grbl::kCycleStart:
      return QStringLiteral("\"~\", resume");
    case grbl::kStatusQuery:
      return QStringLiteral("\"?\", status report");
    default:
      // 0x9a becomes "0X9A" in upper case, then the prefix is restored: "0x9A".
      return QStringLiteral("0x%1").arg(byte, 2, 16, QChar('0')).toUpper().replace("0X", "0x");
  }
}
