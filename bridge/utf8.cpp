/*
 * Scans raw bytes without decoding: C1 controls are the pairs C2 80 to C2 9F, so C2 A0 (no-break
 * space) passes.
 */
#include "utf8.h"

namespace bridge {

bool hasControlCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0 &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

}  // namespace bridge
