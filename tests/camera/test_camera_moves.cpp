// Parking the head and waiting for the laser, against the real bridge in
// front of the fake laser: the jog lines the laser gets, the states that
// stop a park, and a head that never arrives.
#include <cmath>

#include "camera_fixture.h"
#include "design/camera_moves.h"
#include "design/park_corner.h"
#include "engine_writes.h"
#include "laser_controls.h"

namespace {

// Drives a park from the corner preference to the jog line, then to the head's arrival. A park
// waits for an idle laser, sends one jog and polls the position, answering with nothing on success
// or with a sentence to show. QuickClock records the waits asked for, so a test can count polls
// and, through onWait, change the laser or drop the bridge between two of them.
const QSizeF kBed(400, 300);

// Names match by exact case and spacing: "FrontRight" and "front right" fall back to back left, as
// do null and a number.
TEST(ParkCorner, TheParkingPreferenceNamesACornerExactlyOrTheBackLeftOne) {
  const auto dir = uniqueTempDir("orva-park");
  roadApp();
  DataFolder home(dir);
  auto state = AppState::load();
  struct Case {
    Json stored;
    ParkCorner want;
  } cases[] = {{Json(), ParkCorner::backLeft},
               {"frontRight", ParkCorner::frontRight},
               {"frontLeft", ParkCorner::frontLeft},
               {"backRight", ParkCorner::backRight},
               {"FrontRight", ParkCorner::backLeft},
               {"front right", ParkCorner::backLeft},
               {42, ParkCorner::backLeft}};
  for (const auto& c : cases) {
    state->prefs().set("camera.park", c.stored);
    EXPECT_EQ(ParkCorner::current(*state).identifier(), std::string(c.want.identifier())) << c.stored.dump();
  }
  // The state goes first and its writes are let through, so none is still under way when the
  // folder is removed.
  state.reset();
  letEngineWritesLand(dir);
  std::filesystem::remove_all(dir);
}

// The inset comes off the far sides and is added at the near ones: 400 − 0.5 gives X399.5, 300 −
// 0.5 gives Y299.5, and a front corner gets Y0.5.
TEST(ParkCorner, EachCornerIsJoggedToHalfAMillimetreInsideTheBed) {
  struct Case {
    ParkCorner corner;
    const char* line;
  } cases[] = {{ParkCorner::backLeft, "$J=G90G21X0.5Y299.5F3000"},
               {ParkCorner::backRight, "$J=G90G21X399.5Y299.5F3000"},
               {ParkCorner::frontLeft, "$J=G90G21X0.5Y0.5F3000"},
               {ParkCorner::frontRight, "$J=G90G21X399.5Y0.5F3000"}};
  for (const auto& c : cases) EXPECT_EQ(CameraMoves::parkLine(c.corner, kBed), c.line) << c.corner.label();
  // A bed size with float noise must give the same text: 400.0004 − 0.5 is 399.5004, which at
  // three decimals, trailing zeros dropped, is 399.5.
  for (const auto& c : cases) EXPECT_EQ(CameraMoves::parkLine(c.corner, QSizeF(400.0004, 299.99996)), c.line);
}

TEST_F(CameraTest, ParkingJogsTheHeadToTheCornerAndAnswersOnceItIsThere) {
  QuickClock clock;
  BridgeController& c = connected();
  // The count taken before the park is the index of the first line the park sends, so
  // lines[before] must be the jog.
  const size_t before = bridge->fake().lineCount();
  EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::backRight, kBed)), std::nullopt);
  const auto lines = bridge->fake().lines();
  ASSERT_GT(lines.size(), before);
  EXPECT_EQ(lines[before], "$J=G90G21X399.5Y299.5F3000");
  const auto& wpos = c.status()->machine.status->wpos;
  EXPECT_NEAR(wpos[0], 399.5, 0.01);
  EXPECT_NEAR(wpos[1], 299.5, 0.01);
  EXPECT_EQ(c.status()->machine.status->state, "Idle");
}

// Taken from the design's bed alone the target would be X599.5 Y449.5, so the laser's own travel
// has to limit it on both axes.
TEST_F(CameraTest, ADesignBedLargerThanTheLaserParksWithinTheLasersTravel) {
  QuickClock clock;
  BridgeController& c = connected();
  const size_t before = bridge->fake().lineCount();
  // The fake laser travels 400 × 300 mm.
  EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::backRight, QSizeF(600, 450))), std::nullopt);
  const auto lines = bridge->fake().lines();
  ASSERT_GT(lines.size(), before);
  EXPECT_EQ(lines[before], "$J=G90G21X399.5Y299.5F3000");
}

TEST_F(CameraTest, AnAlarmOrAHeldLaserStopsAParkBeforeAnyMove) {
  struct Case {
    const char* state;
    const char* message;
  } cases[] = {{"Alarm:1", "The laser is in alarm. Unlock or home it, then try again."},
               {"Hold:0", "The laser is held — check the lid and its safety switch, then try again."},
               {"Door:1", "The laser is held — check the lid and its safety switch, then try again."}};
  BridgeController& c = connected();
  for (const auto& k : cases) {
    setLaserState(c, k.state);
    // A new clock for each state, made after the state is set, so that the waits counted belong to
    // this park alone.
    QuickClock clock;
    const size_t before = bridge->fake().lineCount();
    EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::backLeft, kBed)), std::string(k.message)) << k.state;
    EXPECT_TRUE(clock.waits.empty()) << k.state << ": answered on the first poll";
    EXPECT_EQ(bridge->fake().lineCount(), before) << k.state << ": no jog was sent";
  }
}

TEST_F(CameraTest, ARunningLaserIsWaitedForUntilItIsIdle) {
  BridgeController& c = connected();
  setLaserState(c, "Run");
  QuickClock clock;
  // The state changes inside a wait, between two polls. The count below is a lower bound because a
  // poll may still read Run shortly after.
  clock.onWait = [&](size_t n) {
    if (n == 3) bridge->fake().setState("Idle");
  };
  EXPECT_EQ(finish(CameraMoves::waitUntilIdle(c)), std::nullopt);
  EXPECT_GE(clock.waits.size(), 3u);
  for (auto w : clock.waits) EXPECT_EQ(w, std::chrono::milliseconds(250));
}

TEST_F(CameraTest, ABridgeThatNeverAnswersIsPolledAMinuteAndThenGivenUpOn) {
  QuickClock clock;
  // Nothing listens on this port, so the polls go unanswered. An unanswered poll counts as not
  // idle yet instead of ending the wait with an error.
  BridgeController silent("127.0.0.1", false, freeLoopbackPort());
  EXPECT_EQ(finish(CameraMoves::waitUntilIdle(silent)),
            std::string("The laser didn't come to a stop. Try again when it's idle."));
  EXPECT_EQ(clock.waits.size(), size_t(CameraMoves::kIdlePolls));
  // 240 polls of 250 ms make 60,000 ms, counted on the quick clock.
  EXPECT_EQ(clock.elapsed, std::chrono::milliseconds(240 * 250));
}

TEST_F(CameraTest, AHeadThatStopsShortHasArrivedOnlyWithinThreeTenthsOnBothAxes) {
  BridgeController& c = connected();
  {
    QuickClock clock;
    // A shortfall of 0.29 still counts as arrived and 0.3 does not, so the limit itself is already
    // too far.
    bridge->fake().setJogShortfall(0.29);
    EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::frontRight, kBed)), std::nullopt);
  }
  // The first clock has gone with its block; this one counts the waits of the failing park alone.
  QuickClock clock;
  bridge->fake().setJogShortfall(0.3);
  EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::backLeft, kBed)),
            std::string("The head didn't reach the back left corner. Home the laser, then try again."));
  // The idle wait polled without waiting; every check after the jog waited.
  EXPECT_EQ(clock.waits.size(), size_t(CameraMoves::kArrivalChecks));
}

TEST_F(CameraTest, AJogTheLaserRefusesIsAnsweredWithTheBridgesWords) {
  QuickClock clock;
  BridgeController& c = connected();
  // The refusal is tied to this exact text, so it takes effect only while back left on this bed
  // gives the same jog line.
  bridge->fake().setReply("$J=G90G21X0.5Y299.5F3000", {"error:15"});
  const auto message = finish(CameraMoves::park(c, ParkCorner::backLeft, kBed));
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("error:15"), std::string::npos) << *message;
}

TEST_F(CameraTest, ABridgeLetGoOfDuringAParkEndsItWithASentence) {
  QuickClock clock;
  BridgeController& c = connected();
  // With an idle laser the first wait falls after the jog, so the bridge goes while arrival is
  // being checked. The test doesn't touch c again after that.
  clock.onWait = [&](size_t n) {
    if (n == 1) assembly().laser().disconnectBridge();
  };
  EXPECT_EQ(finish(CameraMoves::park(c, ParkCorner::backLeft, kBed)),
            std::string("The bridge was disconnected. Connect to it again on the Laser tab."));
}

}  // namespace
