// A large reply's text gathered from the writers' parts while its pages are
// made ahead on another thread: every byte lands in order, through the room
// growing past itself, and the room can be taken and freed the moment the
// text is done (the sanitizers would catch a page touched after).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "burn/reply_text_sink.h"
#include "page_toucher.h"

using namespace orva;

namespace {

// A part's lines, written the fast way, as a photo's part writer writes them.
void writeLines(ReplyTextSink& part, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    char* at = part.begin();
    const std::string line = "G1X" + std::to_string(i) + "S" + std::to_string(i % 1000);
    std::memcpy(at, line.data(), line.size());
    part.end(at + line.size());
  }
}

std::string expectedLines(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) out += "G1X" + std::to_string(i) + "S" + std::to_string(i % 1000) + "\\n";
  return out;
}

TEST(ReplyTextSink, ALargeReplyGatheredFromPartsHoldsEveryLineInOrderAsItsRoomGrows) {
  // Room for a little more than the threshold, so that the parts fill it
  // twice over and it moves while its pages are being made ahead.
  std::string room;
  room.reserve(size_t(9) << 20);
  ReplyTextSink reply("{\"ok\":{\"text\":\"", std::move(room));
  std::string expected = "{\"ok\":{\"text\":\"";
  constexpr int kPartLines = 20000;
  int next = 0;
  for (int part = 0; part < 120; ++part) {
    ReplyTextSink lines("", std::string());
    writeLines(lines, next, kPartLines);
    lines.appendTo(reply, 0, lines.lines());
    expected += expectedLines(next, kPartLines);
    next += kPartLines;
    if (part % 40 == 7) {
      // A line of the joining writer's own between parts, escaped.
      reply.line("; \"quoted\"\tand tabbed");
      expected += "; \\\"quoted\\\"\\u0009and tabbed\\n";
    }
  }
  EXPECT_EQ(reply.lines(), size_t(next) + 3);
  std::string& text = reply.owned();
  EXPECT_GT(text.size(), size_t(18) << 20);
  EXPECT_TRUE(text == expected);
  // Taken and grown at once: nothing touches the old room any more.
  std::string taken = std::move(text);
  taken.reserve(taken.capacity() * 2);
  taken += "\"}}";
  EXPECT_EQ(taken.substr(taken.size() - 5), "\\n\"}}");
}

TEST(PageToucher, MovesFromBufferToBufferAndStopsBeforeEachIsFreed) {
  PageToucher toucher(size_t(1) << 20);
  for (int round = 0; round < 3; ++round) {
    auto* first = new std::string(size_t(4) << 20, 'a');
    toucher.ahead(first->data(), first->size(), 0);
    toucher.ahead(first->data(), first->size(), first->size() / 2);
    auto* second = new std::string(size_t(4) << 20, 'b');
    // Another buffer: the first is no longer touched once this returns.
    toucher.ahead(second->data(), second->size(), 4096);
    delete first;
    // A write past the room lets go of it too.
    toucher.ahead(second->data(), second->size(), second->size() + 1);
    delete second;
    auto* third = new std::string(size_t(4) << 20, 'c');
    toucher.ahead(third->data(), third->size(), 0);
    toucher.stop();
    EXPECT_EQ((*third)[third->size() - 1], 'c');
    delete third;
  }
}

}  // namespace
