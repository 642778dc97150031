#include "laser/realtime_guard.h"

namespace {
bool isRealTime(unsigned char c) { return c == 0x18 || c == '!' || c == '~' || c == '?' || c >= 0x80; }
}  // namespace

GuardedLine guardLine(std::string_view line) {
  GuardedLine out;
  out.line.reserve(line.size());
  bool inParentheses = false, toTheEnd = false;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    const bool comment = inParentheses || toTheEnd;
    if (isRealTime(c)) {
      if (!comment && !out.held) out.held = c;
      if (comment) continue;
    }
    if (!comment && c == '(') inParentheses = true;
    else if (inParentheses && c == ')') inParentheses = false;
    else if (!comment && c == ';') toTheEnd = true;
    out.line.push_back(ch);
  }
  return out;
}

QString controlByteName(unsigned char byte) {
  switch (byte) {
    case 0x18: return QStringLiteral("0x18, reset");
    case '!': return QStringLiteral("\"!\", feed hold");
    case '~': return QStringLiteral("\"~\", resume");
    case '?': return QStringLiteral("\"?\", status report");
    default: return QStringLiteral("0x%1").arg(byte, 2, 16, QChar('0')).toUpper().replace("0X", "0x");
  }
}
