/*
 * Converts UTF-16 to UTF-8 through one template shared by both overloads: it measures the text up
 * to the limit, then joins surrogate pairs and appends each code point. One unpaired surrogate
 * empties the whole result.
 */
#include "utf8_from_wide.h"

#include "grbl/utf8.h"

namespace {
constexpr char32_t kHighFirst = 0xD800;
constexpr char32_t kLowFirst = 0xDC00;
constexpr char32_t kLowLast = 0xDFFF;

template <typename Unit>
std::string convert(const Unit* text) {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
  if (!text) return {};
  std::size_t length = 0;
  while (length < kLongestArgument && text[length] != 0) ++length;
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    if (unit < kHighFirst || unit > kLowLast) {
      grbl::appendUtf8(out, unit);
      continue;
    }
    // A low surrogate first, or a high one without its partner, is no text.
    if (unit >= kLowFirst || i + 1 == length) return {};
    const char32_t low = static_cast<char16_t>(text[i + 1]);
    if (low < kLowFirst || low > kLowLast) return {};
    // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
    grbl::appendUtf8(out, 0x10000 + ((unit - kHighFirst) << 10) + (low - kLowFirst));
    // The pair used two units, so the low one is skipped.
    ++i;
  }
  return out;
}
}  // namespace

std::string utf8FromWide(const char16_t* text) { return convert(text); }
#ifdef _WIN32
std::string utf8FromWide(const wchar_t* text) { return convert(text); }
#endif
