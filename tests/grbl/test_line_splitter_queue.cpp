/*
 * Checks the two ends of a link to the controller: LineSplitter turns received bytes into lines,
 * and CharacterCountingQueue decides which lines may be sent. The splitter keeps an unfinished
 * line and a half-read Telnet sequence from one feed to the next, so many cases spread their bytes
 * over several calls. The queue sends from the front while the bytes of unanswered lines stay
 * within 127; each acknowledge gives back the oldest sent line's tag and frees its bytes.
 */
#include <gtest/gtest.h>

#include "case_names.h"
#include "grbl/character_counting_queue.h"
#include "grbl/line_splitter.h"

namespace {
using Lines = std::vector<std::string>;

struct SplitCase {
  const char* title;
  std::vector<std::string> calls;
  // A call that completes no line still needs its entry, an empty list.
  std::vector<Lines> expected;  // per call
};

using grbl::LineSplitter;

class SplitBytes : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitBytes, GivesCleanLines) {
  LineSplitter splitter(LineSplitter::Bytes::printableAscii);
  // The loop indexes both lists with one counter, so unequal lengths must stop the test first.
  ASSERT_EQ(GetParam().calls.size(), GetParam().expected.size());
  for (size_t i = 0; i < GetParam().calls.size(); ++i)
    EXPECT_EQ(splitter.feed(GetParam().calls[i]), GetParam().expected[i]) << GetParam().title << " call " << i;
}

// A Telnet command of three bytes, which the network mode drops whole. It is a std::string so that
// + can join it to a literal.
const std::string kIac = "\xff\xfb\x01";

INSTANTIATE_TEST_SUITE_P(
    Bytes, SplitBytes,
    testing::Values(SplitCase{"crlf", {"ok\r\n"}, {{"ok"}}}, SplitCase{"two calls", {"o", "k\n"}, {{}, {"ok"}}},
                    SplitCase{"empty lines", {"\n\n", "   \n"}, {{}, {}}}, SplitCase{"blanks", {"  ok  \n"}, {{"ok"}}},
                    SplitCase{"telnet", {kIac + "ok\n"}, {{"ok"}}},
                    SplitCase{"telnet over calls", {"ok\n\xff", "\xfb\x01ok\n"}, {{"ok"}, {"ok"}}},
                    SplitCase{"telnet split twice", {"\xff", "\xfb", "\x01ok\n"}, {{}, {}, {"ok"}}},
                    SplitCase{"utf-8 dropped", {"90\xc2\xb0 turn\n"}, {{"90 turn"}}},
                    SplitCase{"controls dropped", {"o\tk\x7f\x01\n"}, {{"ok"}}},
                    SplitCase{"several", {"ok\r\n<Idle>\r\nerror:2\r\npart"}, {{"ok", "<Idle>", "error:2"}}}),
    [](const auto& info) { return caseName(info.param.title); });

// Of 2000 characters the first 1024 are kept and the rest is skipped up to the line feed, so the
// "ok" behind it is a line of its own and not a remnant.
TEST(SplitBytesLong, KeepsTheFirst1024CharactersAndRecovers) {
  LineSplitter splitter(LineSplitter::Bytes::printableAscii);
  const std::string longLine(2000, 'a');
  const auto lines = splitter.feed(longLine + "\nok\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1024, 'a'));
  EXPECT_EQ(lines[1], "ok");
}

TEST(SplitBytesReset, DropsPartialLineAndSkip) {
  LineSplitter splitter(LineSplitter::Bytes::printableAscii);
  // Leaves both an unfinished line and an open Telnet sequence. Without the reset, "par" would
  // stay in front of the next line and the sequence would swallow some of its bytes.
  EXPECT_TRUE(splitter.feed("par\xff").empty());
  splitter.reset();
  EXPECT_EQ(splitter.feed("ok\n"), Lines{"ok"});
}

// A serial link carries no Telnet, and a controller's text may be UTF-8.
class SplitSerialBytes : public testing::TestWithParam<SplitCase> {};

// In this mode 0xff is an ordinary byte and a tab inside a line stays, but white space at either
// end is still trimmed, and a line of nothing else is not given out.
TEST_P(SplitSerialBytes, KeepsAllButCarriageReturns) {
  LineSplitter splitter(LineSplitter::Bytes::all);
  for (size_t i = 0; i < GetParam().calls.size(); ++i)
    EXPECT_EQ(splitter.feed(GetParam().calls[i]), GetParam().expected[i]) << GetParam().title << " call " << i;
}

INSTANTIATE_TEST_SUITE_P(Bytes, SplitSerialBytes,
                         testing::Values(SplitCase{"crlf", {"ok\r\n"}, {{"ok"}}},
                                         SplitCase{"utf-8 kept", {"90\xc2\xb0 turn\n"}, {{"90\xc2\xb0 turn"}}},
                                         SplitCase{"0xff kept", {"\xff\xfb\x01ok\n"}, {{"\xff\xfb\x01ok"}}},
                                         SplitCase{"white space trimmed", {"\t ok \v\f\n \t\n"}, {{"ok"}}},
                                         SplitCase{"inner tab kept", {"o\tk\n"}, {{"o\tk"}}}),
                         [](const auto& info) { return caseName(info.param.title); });

TEST(SplitSerialBytesLong, KeepsTheFirst1024Bytes) {
  LineSplitter splitter(LineSplitter::Bytes::all);
  // The limit holds for this mode too: 1500 bytes come out as 1024.
  const auto lines = splitter.feed(std::string(1500, 'b') + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(1024, 'b'));
}

using Queue = grbl::CharacterCountingQueue<int>;

// One byte less than the cost, because the queue adds the line feed. The cost must be at least 1,
// as 0 would wrap round to a huge length.
std::string ofCost(size_t cost) { return std::string(cost - 1, 'G'); }

std::vector<int> tags(const std::vector<std::pair<std::string, int>>& sent) {
  std::vector<int> out;
  for (const auto& s : sent) out.push_back(s.second);
  return out;
}

TEST(CharacterCounting, FillsTheBufferAndWaitsForAnswers) {
  Queue q;
  q.enqueue(ofCost(60), 1);
  q.enqueue(ofCost(60), 2);
  q.enqueue(ofCost(10), 3);
  // 60 + 60 = 120 fits, and the third line's 10 would make 130. Once the first is answered, 60 +
  // 10 = 70 leaves room for it.
  EXPECT_EQ(tags(q.takeSendable()), (std::vector<int>{1, 2}));
  EXPECT_EQ(q.bytesUnanswered(), 120u);
  EXPECT_TRUE(q.takeSendable().empty());  // 130 > 127
  EXPECT_EQ(q.acknowledge(), 1);
  EXPECT_EQ(tags(q.takeSendable()), (std::vector<int>{3}));
  EXPECT_EQ(q.bytesUnanswered(), 70u);
}

struct BudgetCase {
  size_t unanswered;
  size_t next;
  bool sent;
};

class CharacterCountingBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(CharacterCountingBudget, SendsExactlyWhatFits) {
  Queue q;
  q.enqueue(ofCost(GetParam().unanswered), 0);
  // The first line has to be out and unanswered before the second is queued, or its bytes would
  // not count yet.
  ASSERT_EQ(q.takeSendable().size(), 1u);
  q.enqueue(ofCost(GetParam().next), 1);
  EXPECT_EQ(q.takeSendable().size(), GetParam().sent ? 1u : 0u);
}

// Tries both sides of the limit: 60 + 67 = 127 is sent and 60 + 68 = 128 waits. With 127
// unanswered even an empty line, which costs 1, has to wait.
INSTANTIATE_TEST_SUITE_P(Budget, CharacterCountingBudget,
                         testing::Values(BudgetCase{60, 67, true}, BudgetCase{60, 68, false}, BudgetCase{126, 1, true},
                                         BudgetCase{127, 1, false}),
                         [](const auto& info) {
                           return "unanswered" + std::to_string(info.param.unanswered) + "_next" +
                                  std::to_string(info.param.next);
                         });

// A line of 200 can never fit into 127, so it would block the queue for good if it were not let
// through alone. "G1" then waits until the long line is answered.
TEST(CharacterCounting, AnOverlongLineGoesAloneWhenNothingIsUnanswered) {
  Queue q;
  q.enqueue(ofCost(200), 1);
  q.enqueue("G1", 2);
  EXPECT_EQ(tags(q.takeSendable()), (std::vector<int>{1}));
  EXPECT_EQ(q.bytesUnanswered(), 200u);
  EXPECT_TRUE(q.takeSendable().empty());
  EXPECT_EQ(q.acknowledge(), 1);
  EXPECT_EQ(tags(q.takeSendable()), (std::vector<int>{2}));
}

TEST(CharacterCounting, CostIsUtf8BytesPlusTheLineFeed) {
  Queue q;
  q.enqueue("\u00B0", 1);  // two bytes in UTF-8
  q.takeSendable();
  EXPECT_EQ(q.bytesUnanswered(), 3u);
}

TEST(CharacterCounting, AcknowledgeWithNothingSentChangesNothing) {
  // With an optional as tag, acknowledge returns two layers: the outer says whether a line was
  // answered, the inner is that line's tag.
  grbl::CharacterCountingQueue<std::optional<int>> q;
  EXPECT_FALSE(q.acknowledge());
  q.enqueue("G0", std::nullopt);  // a tag that is itself empty is still a line
  q.takeSendable();
  auto answered = q.acknowledge();
  ASSERT_TRUE(answered.has_value());
  EXPECT_FALSE(answered->has_value());
  EXPECT_EQ(q.bytesUnanswered(), 0u);
}

TEST(CharacterCounting, RemoveQueuedKeepsTheCountOfSentLines) {
  Queue q;
  for (int i = 0; i < 10; ++i) q.enqueue(ofCost(40), i);
  // Three lines of 40 make 120; a fourth would make 160.
  EXPECT_EQ(tags(q.takeSendable()), (std::vector<int>{0, 1, 2}));
  // Drops the seven waiting lines only. The three sent ones still have answers coming, so their
  // bytes and tags must stay until those arrive.
  q.removeQueued();
  EXPECT_EQ(q.bytesUnanswered(), 120u);
  EXPECT_EQ(q.acknowledge(), 0);
  EXPECT_EQ(q.acknowledge(), 1);
  EXPECT_TRUE(q.takeSendable().empty());
  EXPECT_EQ(q.acknowledge(), 2);
  EXPECT_FALSE(q.acknowledge());
  q.enqueue("G0", 42);
  q.takeSendable();
  // Forgets sent lines as well, so the line tagged 42 can't be acknowledged any more.
  q.removeAll();
  EXPECT_EQ(q.bytesUnanswered(), 0u);
  EXPECT_FALSE(q.acknowledge());
}

}  // namespace
