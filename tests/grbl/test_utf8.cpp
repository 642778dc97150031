/*
 * Runs fixed texts through the strict UTF-8 check, the repair and the character count, then
 * encodes single code points and decodes them again. Each byte that can't be used in the table's
 * rows becomes its own U+FFFD, so a broken three-byte sequence gives three of them.
 */
#include <gtest/gtest.h>

#include "grbl/utf8.h"

namespace {
using namespace grbl;

struct Utf8Case {
  std::string text;
  bool valid;
  std::string repaired;
  // Counts the characters of the repaired text: "ab\xC3" gives 3, two letters and one replacement.
  size_t chars;
};

TEST(Utf8, ChecksRepairsAndCountsStrictly) {
  const std::string bad = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", true, "", 0},
      {"plain ASCII, longer than eight bytes", true, "plain ASCII, longer than eight bytes", 36},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5", true, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5", 8},
      {"\xC0\xAF", false, bad + bad, 2},                      // overlong "/"
      {"\xE0\x80\xAF", false, bad + bad + bad, 3},            // overlong, three bytes
      {"\xED\xA0\x80", false, bad + bad + bad, 3},            // a surrogate
      {"\xF4\x90\x80\x80", false, bad + bad + bad + bad, 4},  // past U+10FFFF
      {"ab\xC3", false, "ab" + bad, 3},                       // cut short at the end
      {"12345678\xFF", false, "12345678" + bad, 9},           // after the ASCII fast path
      {"\xC3(", false, bad + "(", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(toValidUtf8(c.text), c.repaired) << c.text;
    EXPECT_EQ(utf8CharCount(c.text), c.chars) << c.text;
  }
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
  // The values cover one to four bytes, with the last code point of two, three and four bytes
  // among them: U+07FF, U+FFFF and U+10FFFF.
  for (char32_t cp : {U'A', U'\u00E9', U'\u2014', U'\U0001F525', U'\u07FF', U'\uFFFF', U'\U0010FFFF'}) {
    std::string text;
    appendUtf8(text, cp);
    ASSERT_TRUE(isValidUtf8(text)) << static_cast<unsigned>(cp);
    const size_t n = utf8SequenceLength(text, 0);
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(decodeUtf8(text, 0, n), cp);
  }
}
}  // namespace
