/*
 * Drives FakeGrblBrain byte by byte and checks the text it answers with, its state and its
 * position. Bytes go in through arrive, which acts on a realtime byte such as 0x18 at once and
 * buffers ordinary ones; executeLine then works through the buffered lines, and both append to the
 * same output string. The first group of tests leaves motion off, so a jog gets on by being asked
 * for status reports. The second group builds its fakes with moving(), after which planned moves,
 * holds and laser power follow the time the tests pass to advance().
 */
#include <gtest/gtest.h>

#include "fake_grbl_brain.h"

// Both fronts' tests lean on the fake answering as GRBL 1.1 does; these are
// the answers the laser and the bridge tests once disagreed on.
namespace {
// Feeds all bytes first and runs the lines afterwards, so a realtime byte late in the string acts
// before an earlier line is executed. The loop ends when executeLine returns false, which can also
// mean that a line is still waiting for planner room.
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
  // Two equal queries get different tails: the first report carries the work offset, the second
  // the overrides. MPos stays 12.500 although wx is 2, because it is the machine position.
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
  // With motion off, a hold from Run is complete at once, so there is no Hold:1 on the way.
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
    // A new fake for each case, so an alarm or an unlock can't leak into the next one.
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
  // Each report moves the jog on: the first still shows the start, the second the target. The G90
  // target is in work coordinates, so X is 0.5 + 10 = 10.5 for the machine.
  EXPECT_NE(g.statusReport().find("<Jog|MPos:0.000,0.000,0.000"), std::string::npos);
  EXPECT_NE(g.statusReport().find("<Idle|MPos:10.500,299.500,0.000"), std::string::npos);
  // A G91 jog counts from where the last one ended: 10.5 - 2 = 8.5. It takes the two reports below
  // to get there.
  send(g, "$J=G91X-2F100\n");
  g.statusReport();
  g.statusReport();
  EXPECT_DOUBLE_EQ(g.mx, 8.5);

  FakeGrblBrain lossy;
  // The shortfall comes off each axis that moves: 100 - 0.3 = 99.7 and 50 - 0.3 = 49.7.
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
  // Calls arrive directly, since send would execute the finished line and empty the buffer. Five
  // bytes with the line feed plus two of the unfinished line make 7.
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
  // The peak counts the byte that did not fit as well, hence one more than the capacity.
  EXPECT_EQ(g.maxRx, FakeGrblBrain::rxCapacity + 1);
}
}  // namespace

namespace {
// Settings are held as text, as a "$120=100" line would leave them. The acceleration decides how
// long a hold takes, $32 whether the laser goes off in it.
FakeGrblBrain moving(const char* accel = "100", const char* laserMode = "0") {
  FakeGrblBrain g;
  g.moves = true;
  g.settings[120] = accel;
  g.settings[32] = laserMode;
  return g;
}

TEST(MovingFakeGrbl, AFeedMoveNeedsAFeed) {
  FakeGrblBrain g = moving();
  EXPECT_EQ(send(g, "G1X5\n"), "error:22\r\n");
  EXPECT_EQ(g.state, "Idle");
  EXPECT_EQ(send(g, "G0X5\n"), "ok\r\n");
}

TEST(MovingFakeGrbl, MotionGoesOnAfterTheLastOk) {
  FakeGrblBrain g = moving();
  // 10 mm at 600 mm/min: a second's work, answered at once.
  EXPECT_EQ(send(g, "G1X10F600\n"), "ok\r\n") << "no report comes unasked";
  EXPECT_EQ(g.state, "Run");
  // 600 mm/min is 10 mm/s, so half a second gives 5 mm, with no ramp at the start. The later 0.6 s
  // runs past the end, and the position stops at 10.
  g.advance(0.5);
  EXPECT_EQ(g.state, "Run");
  EXPECT_NEAR(g.mx, 5, 1e-9);
  EXPECT_NE(g.statusReport().find("|FS:600,0"), std::string::npos);
  g.advance(0.6);
  EXPECT_EQ(g.state, "Idle");
  EXPECT_NEAR(g.mx, 10, 1e-9);
}

TEST(MovingFakeGrbl, AHoldTakesTheTimeItsSpeedAndAccelerationNeed) {
  struct Case {
    const char* accel;
    const char* feed;
    // Feed / 60 / acceleration: 3000 mm/min is 50 mm/s, which takes 5 s to lose at 10 mm/s².
    double seconds;
  } cases[] = {{"10", "3000", 5}, {"100", "3000", 0.5}, {"100", "600", 0.1}};
  for (const auto& c : cases) {
    FakeGrblBrain g = moving(c.accel);
    send(g, std::string("G1X1000F") + c.feed + "\n");
    g.advance(0.01);
    send(g, "!");
    EXPECT_EQ(g.state, "Hold:1") << c.feed << " at " << c.accel;
    EXPECT_NEAR(g.holdSeconds(), c.seconds, 1e-9);
    g.advance(c.seconds * 0.9);
    send(g, "~");
    EXPECT_EQ(g.state, "Hold:1") << "a resume before the hold is complete is ignored";
    EXPECT_EQ(g.ignoredResumes, 1);
    g.advance(c.seconds * 0.2);
    EXPECT_EQ(g.state, "Hold:0");
    EXPECT_NE(g.statusReport().find("<Hold:0|"), std::string::npos);
    send(g, "~");
    EXPECT_EQ(g.state, "Run");
  }
}

TEST(MovingFakeGrbl, TheLaserInAHoldFollowsLaserMode) {
  struct Case {
    const char* laserMode;
    const char* held;
  } cases[] = {{"0", "|FS:0,500"}, {"1", "|FS:0,0"}};
  for (const auto& c : cases) {
    // At 1000 mm/s² the 50 mm/s are gone in 0.05 s, so the second below completes the hold.
    FakeGrblBrain g = moving("1000", c.laserMode);
    send(g, "M3S500\nG1X100F3000\n");
    g.advance(0.1);
    EXPECT_NE(g.statusReport().find("|FS:3000,500"), std::string::npos) << c.laserMode;
    send(g, "!");
    g.advance(1);
    ASSERT_EQ(g.state, "Hold:0");
    EXPECT_NE(g.statusReport().find(c.held), std::string::npos) << "$32=" << c.laserMode;
    std::string out;
    g.arrive(0x18, out);
    EXPECT_EQ(g.laserPower(), 0) << "a reset turns the laser off";
    EXPECT_EQ(g.state, "Idle") << "a reset at rest keeps the position";
  }
}

TEST(MovingFakeGrbl, AResetWhileTheHeadMovesLosesThePosition) {
  for (bool held : {false, true}) {
    // At 10 mm/s² stopping takes 5 s, so the head is still moving 0.1 s after the hold.
    FakeGrblBrain g = moving("10");
    send(g, "G1X100F3000\n");
    g.advance(0.1);
    if (held) send(g, "!");
    g.advance(0.1);
    std::string out;
    g.arrive(0x18, out);
    EXPECT_EQ(out, "ALARM:3\r\n\r\nGrbl 1.1h ['$' for help]\r\n[MSG:'$H'|'$X' to unlock]\r\n") << held;
    EXPECT_EQ(g.state, "Alarm");
    EXPECT_EQ(g.resetsInMotion, 1);
  }
}

TEST(MovingFakeGrbl, AFullPlannerKeepsTheNextLineAndItsOk) {
  FakeGrblBrain g = moving();
  g.plannerBlocks = 2;
  EXPECT_EQ(send(g, "G1X1F60\nG1X2\nG1X3\n"), "ok\r\nok\r\n");
  EXPECT_EQ(g.planned(), 2u);
  // The third line, "G1X3\n", stays in the receive buffer with its five bytes and has no ok yet.
  EXPECT_EQ(g.buffered(), 5u);
  // F60 is 1 mm/s and carries over to the later lines. After 1.5 s one block is finished, which
  // leaves room for the waiting line.
  g.advance(1.5);  // the first millimetre is done
  std::string out;
  EXPECT_TRUE(g.executeLine(out));
  EXPECT_EQ(out, "ok\r\n");
  g.advance(10);
  EXPECT_EQ(g.state, "Idle");
  EXPECT_NEAR(g.mx, 3, 1e-9);
}
}  // namespace
