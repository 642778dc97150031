// GRBL's numbers and realtime bytes in words: the application's texts and
// the bridge's phrases, which screens, the web page and outside clients show
// as they are.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "grbl/codes.h"
#include "grbl/realtime.h"

namespace {
using namespace grbl;

// One GRBL number with the application's text and the bridge's phrase for it.
struct CodeCase {
  CodeKind kind;
  int code;
  const char* text;
  // Empty where codePhrase must give nothing, even though codeText still has a wording, as for
  // error 6. An unknown number also has no phrase, but its text is "Unknown error" or "Unknown
  // alarm" and never empty.
  std::optional<std::string> phrase;
};

TEST(CodeTexts, GiveBothWordingsOfEachNumber) {
  // Besides known numbers the table tries those a look-up could get wrong: 18 and 19 lie in a gap
  // between entries, 0 and -1 before the first one, and alarm 11 just past the last. Error 9 has
  // the same wording in both columns, while error 5 has a phrase of its own.
  const CodeCase cases[] = {
      {CodeKind::error, 1, "Line has a value with no letter", "line has a value with no letter"},
      {CodeKind::error, 3, "Unknown $ command", "unknown $ command"},
      {CodeKind::error, 5, "Homing is not enabled ($22)", "homing is not enabled in the settings"},
      {CodeKind::error, 6, "Step pulse must be longer than 3 \u00B5s", std::nullopt},
      {CodeKind::error, 8, "$ command needs the machine to be idle", "$ command needs the machine idle"},
      {CodeKind::error, 9, "G-code is locked out during alarm or jog", "G-code is locked out during alarm or jog"},
      {CodeKind::error, 20, "Unsupported G-code command", "unsupported G-code command"},
      {CodeKind::error, 22, "Feed rate not set", "feed rate not set"},
      {CodeKind::error, 24, "Two commands both need the axis words", std::nullopt},
      {CodeKind::error, 33, "Motion target is invalid", "motion target is invalid"},
      {CodeKind::error, 38, "Tool number too high", std::nullopt},
      {CodeKind::error, 18, "Unknown error", std::nullopt},
      {CodeKind::error, 19, "Unknown error", std::nullopt},
      {CodeKind::error, 0, "Unknown error", std::nullopt},
      {CodeKind::error, -1, "Unknown error", std::nullopt},
      {CodeKind::alarm, 1, "Hard limit hit \u2014 position lost, home the machine",
       "hard limit hit \u2014 home the machine"},
      {CodeKind::alarm, 2, "Move would go past the machine's travel", "move would go past the machine's travel"},
      {CodeKind::alarm, 3, "Reset while moving \u2014 position may be lost, home the machine",
       "reset while moving \u2014 position may be lost"},
      {CodeKind::alarm, 7, "Homing failed: door opened during homing", std::nullopt},
      {CodeKind::alarm, 8, "Homing failed: could not pull off the limit switch",
       "homing failed: could not pull off the switch"},
      {CodeKind::alarm, 9, "Homing failed: limit switch not found", "homing failed: limit switch not found"},
      {CodeKind::alarm, 10, "Homing failed: second limit switch not found", std::nullopt},
      {CodeKind::alarm, 11, "Unknown alarm", std::nullopt},
  };
  for (const auto& c : cases) {
    const char* kind = c.kind == CodeKind::error ? "error " : "alarm ";
    EXPECT_EQ(codeText(c.kind, c.code), c.text) << kind << c.code;
    EXPECT_EQ(codePhrase(c.kind, c.code), c.phrase) << kind << c.code;
  }
}

// The look-up halves the table: it must rise, and every own phrase be there.
TEST(CodeTexts, RiseWithoutRepeatsAndHaveTheirPhrases) {
  for (const CodeKind kind : {CodeKind::error, CodeKind::alarm}) {
    // Starting from 0 also demands that the first code is positive. The strict comparison turns
    // away repeats as well as a wrong order, either of which could make a halving search miss an
    // entry.
    int last = 0;
    for (const CodeText& entry : codeTexts(kind)) {
      EXPECT_GT(entry.code, last);
      last = entry.code;
      EXPECT_FALSE(entry.text.empty()) << entry.code;
      // Holds in both directions: an entry marked Phrase::own must have a phrase, and any other
      // marking must leave the field empty, so a forgotten marking shows here too.
      EXPECT_EQ(entry.phrase.empty(), entry.phrasing != Phrase::own) << entry.code;
    }
  }
}

struct ByteCase {
  // Unsigned, so that 0xFF stays 255; a plain char may be negative from 0x80 up.
  unsigned char byte;
  const char* grbl;
  const char* plain;
};

TEST(RealtimeNames, NameEachByteInBothWordings) {
  // The plain wording puts printable bytes in quotes and gives the high ones as bare hex, while
  // the GRBL wording adds why a high byte matters. Hex digits are upper case.
  const ByteCase cases[] = {
      {0x18, "0x18, soft reset", "0x18, reset"},
      {'!', "!, feed hold", "\"!\", feed hold"},
      {'~', "~, cycle start", "\"~\", resume"},
      {'?', "?, status report", "\"?\", status report"},
      {0x85, "0x85: GRBL takes every byte from 0x80 up as a command", "0x85"},
      {0x80, "0x80: GRBL takes every byte from 0x80 up as a command", "0x80"},
      {0xFF, "0xFF: GRBL takes every byte from 0x80 up as a command", "0xFF"},
      {0xA0, "0xA0: GRBL takes every byte from 0x80 up as a command", "0xA0"},
  };
  for (const auto& c : cases) {
    // The cast prints the byte's number on a failure instead of a raw character.
    EXPECT_EQ(grblByteName(c.byte), c.grbl) << int(c.byte);
    EXPECT_EQ(plainByteName(c.byte), c.plain) << int(c.byte);
  }
}

}  // namespace
