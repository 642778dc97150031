#include <gtest/gtest.h>

#include "fake_grbl_brain.h"

// Both fronts' tests lean on the fake answering as GRBL 1.1 does; these are
// the answers the laser and the bridge tests once disagreed on.
namespace {
std::string send(FakeGrblBrain& g, const std::string& bytes) {
  std::string out;
  for (char c : bytes) g.arrive(c, out);
  while (g.executeLine(out)) {
  }
  return out;
}

TEST(FakeGrblBrain, ReportsWhereTheMachineIs) {
  FakeGrblBrain g;
  g.mx = 12.5, g.my = 40;
  g.wx = 2;
  EXPECT_EQ(send(g, "?"), "<Idle|MPos:12.500,40.000,0.000|Bf:15,128|FS:0,0|WCO:2.000,0.000,0.000>\r\n");
  EXPECT_EQ(send(g, "?"), "<Idle|MPos:12.500,40.000,0.000|Bf:15,128|FS:0,0|Ov:100,100,100>\r\n");
  EXPECT_EQ(g.statusQueries, 2);
}

TEST(FakeGrblBrain, HoldsFromRestAndResumesToRest) {
  FakeGrblBrain g;
  send(g, "!");
  EXPECT_EQ(g.state, "Hold:0");
  send(g, "~");
  EXPECT_EQ(g.state, "Idle");
  g.state = "Run";
  send(g, "!");
  EXPECT_EQ(g.state, "Hold:0");
  EXPECT_EQ(send(g, "G1X1\n"), "ok\r\n") << "a held GRBL still takes lines in";
}

TEST(FakeGrblBrain, AnswersLinesAsGrblDoes) {
  struct Case {
    const char* state;
    std::string line;
    std::string answer;
    const char* after;
  } cases[] = {
      {"Idle", "G0X1", "ok\r\n", "Idle"},
      {"Alarm", "G0X1", "error:9\r\n", "Alarm"},
      {"Alarm", "$J=G91X1F100", "error:9\r\n", "Alarm"},
      {"Alarm", "$X", "[MSG:Caution: Unlocked]\r\nok\r\n", "Idle"},
      {"Alarm", "$H", "ok\r\n", "Idle"},
      {"Idle", "$130=500", "ok\r\n", "Idle"},
      {"Idle", "$Q", "error:3\r\n", "Idle"},
  };
  for (const auto& c : cases) {
    FakeGrblBrain g;
    g.state = c.state;
    EXPECT_EQ(send(g, c.line + "\n"), c.answer) << c.line;
    EXPECT_EQ(g.state, c.after) << c.line;
  }
  FakeGrblBrain g;
  send(g, "$130=500\n");
  EXPECT_EQ(g.settings.at(130), "500");
}

TEST(FakeGrblBrain, AJogReportsOnceUnderWayThenRestsAtItsTarget) {
  FakeGrblBrain g;
  g.wx = 10;  // work zero 10 mm along X
  EXPECT_EQ(send(g, "$J=G90G21X0.5Y299.5F3000\n"), "ok\r\n");
  EXPECT_EQ(g.state, "Jog");
  EXPECT_NE(g.statusReport().find("<Jog|MPos:0.000,0.000,0.000"), std::string::npos);
  EXPECT_NE(g.statusReport().find("<Idle|MPos:10.500,299.500,0.000"), std::string::npos);
  send(g, "$J=G91X-2F100\n");
  g.statusReport();
  g.statusReport();
  EXPECT_DOUBLE_EQ(g.mx, 8.5);

  FakeGrblBrain lossy;
  lossy.jogShortfall = 0.3;
  send(lossy, "$J=G90X100Y50F3000\n");
  lossy.statusReport();
  lossy.statusReport();
  EXPECT_DOUBLE_EQ(lossy.mx, 99.7);
  EXPECT_DOUBLE_EQ(lossy.my, 49.7);
}

TEST(FakeGrblBrain, ResetClearsTheBufferAndGreetsAgain) {
  FakeGrblBrain g;
  std::string out;
  for (char c : std::string("G1X1\nG1")) g.arrive(c, out);
  EXPECT_EQ(g.buffered(), 7u);
  g.arrive(0x18, out);
  EXPECT_EQ(out, "\r\nGrbl 1.1h ['$' for help]\r\n");
  EXPECT_EQ(g.buffered(), 0u);
  EXPECT_TRUE(g.lines.empty());
}

TEST(FakeGrblBrain, CountsBytesPastTheReceiveBuffer) {
  FakeGrblBrain g;
  std::string out;
  for (int i = 0; i < FakeGrblBrain::rxCapacity; ++i) g.arrive('G', out);
  EXPECT_EQ(g.overflows, 0);
  g.arrive('G', out);
  g.arrive('\xC3', out);  // a realtime byte never takes buffer room
  EXPECT_EQ(g.overflows, 1);
  EXPECT_EQ(g.maxRx, FakeGrblBrain::rxCapacity + 1);
}
}  // namespace
