// The launcher's portable rules: UTF-16 arguments to UTF-8, the window's
// rectangle on scaled monitors, the title bar's theme and the arguments the
// program hands on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "entry_arguments.h"
#include "title_bar_theme.h"
#include "utf8_from_wide.h"
#include "window_rect.h"

namespace {
// Feeds fixed inputs to plain functions and compares the results with literal values, with no
// window involved. Text conversion and window scaling use parameterized suites, where each case
// struct carries input and expected output and a lambda names the test. The theme and argument
// rules loop over local arrays or call the function directly. The tests share no state, so their
// order does not matter.
struct WideCase {
  // Becomes part of the test's name, so it must be unique in the list and made of letters, digits
  // or underscores.
  const char* name;
  std::u16string text;
  std::string utf8;
};

class Utf8FromWide : public testing::TestWithParam<WideCase> {};

// Only a pointer is passed, not a length, so text ends at its first zero unit: "ab", 0, "c" gives
// "ab".
TEST_P(Utf8FromWide, ConvertsOrGivesEmpty) { EXPECT_EQ(utf8FromWide(GetParam().text.c_str()), GetParam().utf8); }

// An unpaired surrogate empties the whole result, even the valid "a" before it. The split literals
// keep a hex escape from swallowing the next character: in "\x9f" "e" the e is itself a hex digit.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8FromWide,
                         testing::Values(WideCase{"Empty", u"", ""}, WideCase{"Ascii", u"--verbose", "--verbose"},
                                         WideCase{"TwoByte", u"Gr\u00fc\u00dfe",
                                                  "Gr\xc3\xbc\xc3\x9f"
                                                  "e"},
                                         WideCase{"ThreeByte", u"\u20ac5",
                                                  "\xe2\x82\xac"
                                                  "5"},
                                         WideCase{"SurrogatePair", u"a\U0001F600b",
                                                  "a\xf0\x9f\x98\x80"
                                                  "b"},
                                         WideCase{"LoneHigh", std::u16string{u'a', char16_t(0xD83D), u'b'}, ""},
                                         WideCase{"LoneHighAtEnd", std::u16string{u'a', char16_t(0xD83D)}, ""},
                                         WideCase{"LoneLow", std::u16string{char16_t(0xDE00), u'a'}, ""},
                                         WideCase{"TwoHighs", std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, ""},
                                         WideCase{"StopsAtZero", std::u16string{u'a', u'b', 0, u'c'}, "ab"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8FromWideLimits, NoTextGivesEmpty) { EXPECT_EQ(utf8FromWide(static_cast<const char16_t*>(nullptr)), ""); }

TEST(Utf8FromWideLimits, LongTextIsCutAtTheLongestArgument) {
  // The length only has to exceed kLongestArgument; the second text sits exactly on the limit and
  // must lose nothing.
  const std::u16string text(40000, u'x');
  EXPECT_EQ(utf8FromWide(text.c_str()), std::string(kLongestArgument, 'x'));
  const std::u16string exact(kLongestArgument, u'y');
  EXPECT_EQ(utf8FromWide(exact.c_str()).size(), kLongestArgument);
}

TEST(Utf8FromWideLimits, PairSplitByTheCutGivesEmpty) {
  // With the pair's two units the text is kLongestArgument + 1 long, one unit too many.
  std::u16string text(kLongestArgument - 1, u'x');
  text += u"\U0001F600";  // its high half is the last unit kept, its low half the first cut
  EXPECT_EQ(utf8FromWide(text.c_str()), "");
  text.insert(text.begin(), u'x');  // now the whole pair lies past the cut
  EXPECT_EQ(utf8FromWide(text.c_str()), std::string(kLongestArgument, 'x'));
}

struct DpiCase {
  unsigned dpi;
  WindowRect expected;
};

class ScaledWindowRect : public testing::TestWithParam<DpiCase> {};

TEST_P(ScaledWindowRect, ScalesAndCutsTowardZero) {
  EXPECT_EQ(scaledWindowRect({10, 10, 1280, 720}, GetParam().dpi), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Monitors, ScaledWindowRect,
                         testing::Values(DpiCase{96, {10, 10, 1280, 720}}, DpiCase{120, {12, 12, 1600, 900}},
                                         DpiCase{144, {15, 15, 1920, 1080}}, DpiCase{168, {17, 17, 2240, 1260}},
                                         DpiCase{192, {20, 20, 2560, 1440}}),
                         [](const auto& info) { return std::to_string(info.param.dpi); });

TEST(TitleBarTheme, FollowsTheStoredAppTheme) {
  // The answer inverts the stored value: 0 means dark, and any other number tried, even 2, means
  // light. A missing value stays missing rather than turning into a default.
  const struct {
    std::optional<std::uint32_t> appsUseLightTheme;
    std::optional<std::uint32_t> darkMode;
  } cases[] = {{1u, 0u}, {0u, 1u}, {std::nullopt, std::nullopt}, {2u, 0u}};
  for (const auto& c : cases) EXPECT_EQ(immersiveDarkMode(c.appsUseLightTheme), c.darkMode);
}

TEST(EntryArguments, EveryArgumentAfterTheProgramInOrder) {
  const char* argv[] = {"/usr/bin/orva",
                        "one",
                        "two words",
                        "",
                        "Gr\xc3\xbc\xc3\x9f"
                        "e",
                        nullptr};
  // The count of 5 includes the program's name but not the closing null, so four strings come
  // back, the empty one among them.
  EXPECT_EQ(entryArguments(5, argv), (std::vector<std::string>{"one", "two words", "",
                                                               "Gr\xc3\xbc\xc3\x9f"
                                                               "e"}));
  const char* alone[] = {"orva", nullptr};
  EXPECT_TRUE(entryArguments(1, alone).empty());
}

TEST(EntryArguments, InvalidUtf8BecomesEmptyAndKeepsItsPlace) {
  const char* bad[] = {
      "\xff",              // never in UTF-8
      "\xc3",              // cut inside a character
      "\xc0\xaf",          // overlong "/"
      "\xed\xa0\x80",      // a surrogate written as UTF-8
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xe2\x82",          // three-byte form missing its last byte
  };
  // Valid neighbours on both sides show that only the bad argument is blanked and later ones do
  // not shift.
  for (const char* arg : bad) {
    const char* argv[] = {"orva", "before", arg, "after", nullptr};
    EXPECT_EQ(entryArguments(4, argv), (std::vector<std::string>{"before", "", "after"})) << arg;
  }
  // The second argument is U+FFFD itself, correctly encoded. It must survive, so finding that
  // character in decoded text is no proof of bad input.
  const char* good[] = {"orva", "\xf0\x9f\x98\x80", "\xef\xbf\xbd", nullptr};
  EXPECT_EQ(entryArguments(3, good), (std::vector<std::string>{"\xf0\x9f\x98\x80", "\xef\xbf\xbd"}));
}
}  // namespace
