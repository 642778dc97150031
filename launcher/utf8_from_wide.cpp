#include "utf8_from_wide.h"

namespace {
constexpr char32_t kHighFirst = 0xD800;
constexpr char32_t kLowFirst = 0xDC00;
constexpr char32_t kLowLast = 0xDFFF;

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
      append(out, unit);
      continue;
    }
    // A low surrogate first, or a high one without its partner, is no text.
    if (unit >= kLowFirst || i + 1 == length) return {};
    const char32_t low = static_cast<char16_t>(text[i + 1]);
    if (low < kLowFirst || low > kLowLast) return {};
    append(out, 0x10000 + ((unit - kHighFirst) << 10) + (low - kLowFirst));
    ++i;
  }
  return out;
}
}  // namespace

std::string utf8FromWide(const char16_t* text) { return convert(text); }
#ifdef _WIN32
std::string utf8FromWide(const wchar_t* text) { return convert(text); }
#endif
