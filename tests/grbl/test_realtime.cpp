/*
 * Checks which bytes count as realtime commands and how guardLine treats a line that holds some:
 * inside a comment it drops them, outside it leaves them in place and names the first as held.
 * firstRealtimeByte and holdsRealtimeByte must agree with that result on the same line.
 */
#include <gtest/gtest.h>

#include "grbl/realtime.h"

namespace {
using namespace grbl;

struct GuardCase {
  std::string line;
  std::string sendable;
  std::optional<unsigned char> held;
};

TEST(GuardLine, FindsRealtimeBytesOutsideCommentsAndDropsThemInside) {
  const GuardCase cases[] = {
      {"G0 X1", "G0 X1", std::nullopt},
      {"G0X1\x18", "G0X1\x18", 0x18},
      {"G1 X~2 !", "G1 X~2 !", '~'},
      {"G1 X2 ?", "G1 X2 ?", '?'},
      {"G1 X1 \x85", "G1 X1 \x85", 0x85},
      {"G0 X1 (hold! caf\xC3\xA9 \x18) Y2", "G0 X1 (hold caf ) Y2", std::nullopt},
      {"G0 X1 ; what? caf\xC3\xA9!", "G0 X1 ; what caf", std::nullopt},
      {"(a) ! (b?)", "(a) ! (b)", '!'},
      {"(open ; still?) ?", "(open ; still) ?", '?'},
  };
  for (const auto& c : cases) {
    const GuardedLine g = guardLine(c.line);
    EXPECT_EQ(g.line, c.sendable) << c.line;
    EXPECT_EQ(g.held, c.held) << c.line;
    EXPECT_EQ(firstRealtimeByte(c.line), c.held) << c.line;
    // True for a byte in a comment too, so it is expected when guardLine changed the line or held
    // a byte.
    EXPECT_EQ(holdsRealtimeByte(c.line), c.line != c.sendable || c.held.has_value()) << c.line;
  }
}

TEST(RealtimeBytes, AreTheFourCommandsAndEverythingFrom0x80) {
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == 0x18 || c == '!' || c == '~' || c == '?' || c >= 0x80;
    EXPECT_EQ(isRealtimeByte(static_cast<unsigned char>(c)), expected) << c;
  }
}
}  // namespace
