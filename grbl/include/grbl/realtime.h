#pragma once
// GRBL's realtime commands: it picks these bytes out of the stream the
// moment they arrive, wherever they stand in a line (a comment included),
// ahead of any buffered line and outside the character count. Every byte
// from 0x80 up is one too.
#include <optional>
#include <string>
#include <string_view>

namespace grbl {

constexpr char kSoftReset = 0x18;
constexpr char kStatusQuery = '?';
constexpr char kFeedHold = '!';
constexpr char kCycleStart = '~';
constexpr char kJogCancel = static_cast<char>(0x85);

constexpr bool isRealtimeByte(unsigned char c) {
  return c == static_cast<unsigned char>(kSoftReset) || c == kStatusQuery || c == kFeedHold || c == kCycleStart ||
         c >= 0x80;
}

bool holdsRealtimeByte(std::string_view text);

struct GuardedLine {
  std::string line;                   // as it may be sent: realtime bytes left out of its comments
  std::optional<unsigned char> held;  // the first realtime byte outside a comment, if any
};

// Comments as GRBL reads them: from "(" to ")" and from ";" to the end. In
// a comment a realtime byte is only dropped, so comments in accented text
// still run; outside one, it would act where it was meant as G-code.
GuardedLine guardLine(std::string_view line);

// guardLine's `held` alone, without building the line.
std::optional<unsigned char> firstRealtimeByte(std::string_view line);

// The one-character commands a line may hold by mistake, by GRBL's own names
// (the bridge's wording) and in the plain words of the application's buttons.
struct RealtimeName {
  char byte;
  std::string_view grblName, plainName;
};
inline constexpr RealtimeName kRealtimeNames[] = {
    {kSoftReset, "soft reset", "reset"},
    {kFeedHold, "feed hold", "feed hold"},
    {kCycleStart, "cycle start", "resume"},
    {kStatusQuery, "status report", "status report"},
};

// "0x18": two upper-case hex digits.
std::string hexByte(unsigned char byte);

// A realtime byte as the bridge's refusals name it: 0x18, soft reset /
// !, feed hold, and a byte from 0x80 up with why it counts.
std::string grblByteName(unsigned char byte);

// The same as the application's refusals name it: 0x18, reset / "~", resume
// (a character in quotes), and a byte from 0x80 up in hex alone.
std::string plainByteName(unsigned char byte);

}  // namespace grbl
