// Seeded random bytes, as a broken cable, a wrong baud rate or a hostile
// serial server delivers them, through every reader of controller output.
// Each reader must keep its promises on any input; run under the sanitizers,
// a read past a line's end shows here too. Seeds are fixed so a failure
// repeats.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "grbl/line_splitter.h"
#include "grbl/realtime.h"
#include "grbl/reply_line.h"
#include "grbl/status_report.h"
#include "grbl/utf8.h"

namespace {
using namespace grbl;

// Mostly pieces of real GRBL output, so the readers get past their first
// checks, with any byte at all between them.
std::string noise(std::mt19937& rng) {
  // Several pieces are broken on purpose: "<Run|WPos:" is never closed, "1e999" is too large for a
  // double, and "\xE2\x82" is a UTF-8 character cut short. "\xC0\xAF" is an overlong form and
  // "\xED\xA0\x80" a surrogate, both forbidden in UTF-8, while the four bytes before them are a
  // valid character.
  static const char* const pieces[] = {"<Idle|MPos:1.000,-2.5,0|FS:0,0>",
                                       "<Run|WPos:",
                                       "|Bf:15,128",
                                       "|Ov:100,100,100",
                                       "|Pn:XYZ",
                                       "ok",
                                       "error:",
                                       "ALARM:9",
                                       "[MSG:Reset to continue]",
                                       "[GC:G0 G54]",
                                       "$32=1",
                                       "Grbl 1.1h ['$' for help]",
                                       "\r\n",
                                       "\n",
                                       "(",
                                       ")",
                                       ";",
                                       ":",
                                       "|",
                                       ",",
                                       "1e999",
                                       "-",
                                       "\xFF\xFB\x01",
                                       "\xE2\x82",
                                       "\xF0\x9F\x98\x80",
                                       "\xC0\xAF",
                                       "\xED\xA0\x80"};
  std::string s;
  const int count = 1 + int(rng() % 40);
  for (int i = 0; i < count; ++i) {
    // About one turn in three adds 1 to 8 random bytes, the others one of the pieces.
    if (rng() % 3 == 0) {
      const int bytes = 1 + int(rng() % 8);
      // The cast keeps the low eight bits, so zero bytes and line feeds turn up as well.
      for (int b = 0; b < bytes; ++b) s.push_back(char(rng()));
    } else {
      s += pieces[rng() % std::size(pieces)];
    }
  }
  // About one stream in eight ends in a run at least as long as the line limit, which random
  // pieces alone would seldom reach.
  if (rng() % 8 == 0) s.append(LineSplitter::maxLineLength + rng() % 64, char('A' + rng() % 26));
  return s;
}

// Compares addresses, not text, so a view into a copy or a temporary fails even when its
// characters match. An empty view passes wherever it points, as it may have no address at all.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

constexpr int kRounds = 3000;

class HostileStream : public ::testing::TestWithParam<LineSplitter::Bytes> {};

TEST_P(HostileStream, SplitsIntoTheSameCleanLinesHoweverTheBytesArrive) {
  // The generator makes both the streams and the chunk sizes, in the same order for either
  // parameter, so both modes are tried on the same bytes.
  std::mt19937 rng(7);
  for (int round = 0; round < kRounds; ++round) {
    // The closing line feed brings out the last line, which would otherwise stay in the splitter
    // as an unfinished one.
    const std::string stream = noise(rng) + "\n";
    LineSplitter whole(GetParam());
    const std::vector<std::string> expected = whole.feed(stream);

    LineSplitter pieces(GetParam());
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size();) {
      // Chunks of 1 to 16 bytes cut through line ends, Telnet sequences and UTF-8 characters. Near
      // the end substr shortens the chunk, and at passes the size, which ends the loop.
      const size_t n = 1 + rng() % 16;
      for (auto& line : pieces.feed(std::string_view(stream).substr(at, n))) got.push_back(std::move(line));
      at += n;
    }
    ASSERT_EQ(got, expected) << "round " << round;

    // Checking one list is enough, since the two were just found equal.
    for (const std::string& line : expected) {
      ASSERT_FALSE(line.empty()) << "round " << round;
      ASSERT_LE(line.size(), LineSplitter::maxLineLength) << "round " << round;
      ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "round " << round;
      ASSERT_NE(line.front(), ' ') << "round " << round;
      ASSERT_NE(line.back(), ' ') << "round " << round;
      if (GetParam() == LineSplitter::Bytes::printableAscii) {
        for (const char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "round " << round;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, HostileStream,
                         ::testing::Values(LineSplitter::Bytes::all, LineSplitter::Bytes::printableAscii),
                         [](const auto& info) {
                           return info.param == LineSplitter::Bytes::all ? "Serial" : "Network";
                         });

TEST(HostileLines, ReadersAnswerFromWithinTheLine) {
  std::mt19937 rng(11);
  for (int round = 0; round < kRounds; ++round) {
    LineSplitter splitter(LineSplitter::Bytes::all);
    for (const std::string& line : splitter.feed(noise(rng) + "\n")) {
      const ReplyLine reply = classifyReply(line);
      ASSERT_TRUE(inside(reply.text, line)) << "round " << round;

      // Whatever splits into fields must also count as a report, so the two functions can't
      // disagree on what one is.
      if (const auto fields = statusReportFields(line)) {
        ASSERT_TRUE(isStatusReport(line)) << "round " << round;
        for (const std::string_view field : *fields) {
          ASSERT_TRUE(inside(field, line)) << "round " << round;
          if (const auto split = splitStatusField(field)) {
            ASSERT_TRUE(inside(split->name, field) && inside(split->value, field)) << "round " << round;
            // The noise holds "1e999", which must be left out rather than come through as
            // infinity.
            for (const double v : parseNumbers(split->value)) ASSERT_TRUE(std::isfinite(v)) << "round " << round;
          }
        }
      }
      if (const auto v = parseReal(line)) {
        ASSERT_TRUE(std::isfinite(*v)) << "round " << round;
      }

      // Sent back as G-code: nothing but the byte it reports acts in realtime.
      const GuardedLine guarded = guardLine(line);
      ASSERT_EQ(guarded.held, firstRealtimeByte(line)) << "round " << round;
      // A held line is reported to the caller and may keep its realtime byte; the promise of a
      // line without any holds only when nothing was held.
      if (!guarded.held) {
        ASSERT_FALSE(holdsRealtimeByte(guarded.line)) << "round " << round;
      }
    }
  }
}

TEST(HostileText, RepairedUtf8IsValidAndKeepsItsCharacterCount) {
  std::mt19937 rng(13);
  for (int round = 0; round < kRounds; ++round) {
    const std::string bytes = noise(rng);
    const std::string repaired = toValidUtf8(bytes);
    ASSERT_TRUE(isValidUtf8(repaired)) << "round " << round;
    // Repairing twice changes nothing more, so text that is already valid passes untouched.
    ASSERT_EQ(toValidUtf8(repaired), repaired) << "round " << round;
    ASSERT_EQ(utf8CharCount(repaired), utf8CharCount(bytes)) << "round " << round;
    for (size_t i = 0; i < bytes.size();) {
      // Zero means that no valid character starts here, and the loop then steps on by one byte.
      // Otherwise the whole sequence must lie within the string.
      const size_t n = utf8SequenceLength(bytes, i);
      ASSERT_LE(i + n, bytes.size()) << "round " << round;
      if (n > 0) {
        std::string again;
        // Encoding the decoded character must give the same bytes back. An overlong form taken as
        // valid would fail here, because it would come back shorter.
        appendUtf8(again, decodeUtf8(bytes, i, n));
        ASSERT_EQ(again, bytes.substr(i, n)) << "round " << round;
      }
      i += n == 0 ? 1 : n;
    }
  }
}

}  // namespace
