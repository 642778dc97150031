#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include "fake_grbl.h"
#include "laser/laser_machine.h"
#include "laser_test_support.h"

inline void PrintTo(const JobState& s, std::ostream* os) { *os << s.toString().toStdString(); }
inline void PrintTo(const LaserConnection& c, std::ostream* os) { *os << c.toString().toStdString(); }

namespace {

std::vector<std::string> jobLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back("G1X" + std::to_string(i % 400) + "." + std::to_string(i % 10) + "Y" + std::to_string(i % 300) +
                    (i % 7 == 0 ? "S1000F3000" : ""));
  return lines;
}

bool hasLine(const LaserMachine& m, ConsoleKind kind, const QString& text) {
  for (const auto& l : m.console())
    if (l.kind == kind && l.text == text) return true;
  return false;
}

class MachineTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    port = fake.listen();
  }
  void TearDown() override {
    EXPECT_EQ(fake.overflows.load(), 0) << "the controller's receive buffer overflowed";
    EXPECT_LE(fake.maxRx.load(), FakeGrbl::rxCapacity);
  }
  // Connected, the first status read and the controller's answer to "$I" in.
  void connectAndSettle() {
    machine.connect("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] {
      return machine.isConnected() && machine.status() && hasLine(machine, ConsoleKind::received, "[OPT:V,15,128]");
    }));
  }
  std::vector<QByteArray> gcodeReceived() const {
    std::vector<QByteArray> out;
    for (const auto& l : fake.lines)
      if (!l.startsWith('$')) out.push_back(l);
    return out;
  }

  FakeGrbl fake;
  quint16 port = 0;
  LaserMachine machine;
};

TEST_F(MachineTest, ConnectingAsksForStatusAndInfoAndPollsFourTimesASecond) {
  machine.connect("127.0.0.1", port);
  EXPECT_EQ(machine.connection().kind, LaserConnectionKind::connecting);
  EXPECT_EQ(machine.console().back().text, QString("Connecting to 127.0.0.1:%1\u2026").arg(port));
  ASSERT_TRUE(waitUntil([&] { return !fake.lines.empty() && !fake.realTime.isEmpty(); }));
  EXPECT_EQ(fake.realTime.front(), '?');
  EXPECT_EQ(fake.lines.front(), "$I");
  ASSERT_TRUE(waitUntil([&] { return fake.statusQueries >= 3; }, 5000));
  EXPECT_TRUE(machine.isConnected());
  EXPECT_EQ(machine.connection().toString(), "connected");
  EXPECT_EQ(machine.banner(), "Grbl 1.1h ['$' for help]");
  ASSERT_TRUE(machine.status());
  EXPECT_EQ(machine.status()->state, MachineState::of(MachineStateKind::idle));
  EXPECT_TRUE(hasLine(machine, ConsoleKind::info, "Connected"));
  EXPECT_TRUE(hasLine(machine, ConsoleKind::received, "[VER:1.1h.20190825:]"));
  for (const auto& l : machine.console()) EXPECT_FALSE(l.text.startsWith('<')) << "status reports are not logged";
}

TEST_F(MachineTest, WorkOffsetAppliesToLaterReportsAndSurvivesReconnecting) {
  fake.wx = 10, fake.wy = 10;
  fake.mx = 100, fake.my = 50;
  fake.wcoEvery = 1000;  // only the first report of a connection carries WCO
  connectAndSettle();
  ASSERT_TRUE(waitUntil([&] { return fake.statusQueries >= 2 && machine.status() && !machine.status()->workOffset; }));
  EXPECT_EQ(machine.position(), (Position{90, 40, 0}));
  machine.disconnect();
  EXPECT_EQ(machine.position(), (Position{90, 40, 0}));  // kept while disconnected
  fake.mx = 110;
  connectAndSettle();
  // No report of the new connection carries WCO: the old offset still applies.
  ASSERT_TRUE(waitUntil([&] { return machine.position() == Position{100, 40, 0}; }));
  EXPECT_EQ(machine.workOffset(), (Position{10, 10, 0}));
}

TEST_F(MachineTest, StatusGoesStaleStrictlyAfterThreeSecondsAndNeverWhileDisconnected) {
  connectAndSettle();
  fake.setSilent(true);
  const QDateTime at = *machine.statusTime();
  // Reports stop coming in: the screens say "No response" after 3 s.
  EXPECT_FALSE(machine.isStatusStale(at.addMSecs(3000)));
  EXPECT_TRUE(machine.isStatusStale(at.addMSecs(3001)));
  machine.disconnect();
  EXPECT_FALSE(machine.isStatusStale(at.addMSecs(10000)));
  EXPECT_EQ(machine.connection().kind, LaserConnectionKind::disconnected);
  EXPECT_FALSE(machine.status());
}

TEST_F(MachineTest, ReadSettingsLearnsTheBedAndTheScales) {
  connectAndSettle();
  EXPECT_FALSE(machine.bedSize());
  EXPECT_EQ(finish(machine.readSettings()), std::nullopt);
  EXPECT_EQ(machine.bedSize(), QSizeF(400, 300));
  EXPECT_EQ(machine.maxSpindle(), 255.0);
  EXPECT_EQ(machine.maxRate(), 6000.0);
  EXPECT_EQ(machine.acceleration(), 500.0);
  EXPECT_TRUE(hasLine(machine, ConsoleKind::received, "$130=400"));
  EXPECT_EQ(machine.grblSettings().at(0), "10");
}

TEST(MachineReadSettings, ALaserWithoutTravelSettingsAndABusyOne) {
  ensureLaserTestApp();
  FakeGrbl fake;
  fake.settings = {{0, "10"}, {30, "1000"}};
  const quint16 port = fake.listen();
  LaserMachine machine({.settingsCheckInterval = std::chrono::milliseconds(5)});
  EXPECT_EQ(finish(machine.readSettings()), QString("The laser is busy."));  // not connected
  machine.connect("127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return machine.isConnected(); }));
  EXPECT_EQ(finish(machine.readSettings()), QString("The laser didn't report its travel ($130/$131)."));
  EXPECT_EQ(machine.maxSpindle(), 1000.0);
  EXPECT_FALSE(machine.bedSize());
}

TEST_F(MachineTest, JogHomeUnlockAndConsoleLines) {
  connectAndSettle();
  machine.jog(10, 0, 3000);
  machine.jog(0, -0.5, 500);
  machine.jog(10, -0.1, 3000);
  machine.home();
  machine.unlock();
  machine.send("   ");  // blanks: nothing
  machine.send("  G0 X1  ");
  ASSERT_TRUE(waitUntil([&] { return fake.lines.size() >= 7 && machine.bytesInFlight() == 0; }));
  const std::vector<QByteArray> expected = {
      "$I", "$J=G91G21X10F3000", "$J=G91G21Y-0.5F500", "$J=G91G21X10Y-0.1F3000", "$H", "$X", "G0 X1"};
  EXPECT_EQ(fake.lines, expected);
  EXPECT_TRUE(hasLine(machine, ConsoleKind::sent, "$J=G91G21X10Y-0.1F3000"));
  EXPECT_TRUE(hasLine(machine, ConsoleKind::received, "[MSG:Caution: Unlocked]"));
  EXPECT_TRUE(hasLine(machine, ConsoleKind::sent, "G0 X1"));
  machine.cancelJog();
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x85'); }));
}

TEST_F(MachineTest, CommandsAreRefusedWhileDisconnectedOrDuringAJob) {
  try {
    machine.send("$H");
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind, CommandError::Kind::notConnected);
  }
  EXPECT_THROW(machine.startJob("x", {"G0"}), CommandError);
  fake.bytesPerSecond = 200;
  connectAndSettle();
  machine.startJob("Job", jobLines(50));
  try {
    machine.jog(1, 0, 100);
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.kind, CommandError::Kind::jobRunning);
  }
  EXPECT_THROW(machine.startJob("again", {"G0"}), CommandError);
}

TEST_F(MachineTest, AJobStreamsToTheEndWithoutOverflowingTheBuffer) {
  fake.bytesPerSecond = 40000;  // slower than the link: the buffer stays full
  connectAndSettle();
  const auto lines = jobLines(1500);
  machine.startJob("Sign", lines);
  EXPECT_EQ(machine.console().back().text, QString("Starting Sign \u2014 1500 lines"));
  EXPECT_TRUE(machine.isJobActive());
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 60000));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_EQ(machine.progress()->done, 1500);
  EXPECT_EQ(machine.progress()->total, 1500);
  EXPECT_TRUE(machine.progress()->finishedAt);
  EXPECT_EQ(machine.console().back().text, "Job complete");
  const auto got = gcodeReceived();
  ASSERT_EQ(got.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(got[i].toStdString(), lines[i]);
  EXPECT_GT(fake.maxRx.load(), 100) << "character counting should keep the buffer nearly full";
}

TEST_F(MachineTest, ThreeLinesAnsweredByThreeOksComplete) {
  connectAndSettle();
  machine.startJob("Tiny", {"G0X1", "G0X2", "G0X3"});
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state.toString(), "completed");
  EXPECT_EQ(machine.progress()->done, 3);
  EXPECT_EQ(machine.console().back().text, "Job complete");
}

TEST_F(MachineTest, PauseHoldsAndResumeGoesOnToTheEnd) {
  fake.bytesPerSecond = 3000;
  connectAndSettle();
  machine.startJob("Paused", jobLines(200));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 5; }));
  machine.pause();
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::paused));
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('!'); }));
  const int doneAtPause = machine.progress()->done;
  machine.pause();  // only from running: nothing more
  EXPECT_EQ(fake.realTime.count('!'), 1);
  ASSERT_TRUE(waitUntil([&] { return machine.status() && machine.status()->state.kind == MachineStateKind::hold; }));
  EXPECT_LE(machine.progress()->done, doneAtPause + 1);  // the held controller consumes nothing
  // The first report since the hold may have been made in the pass that took
  // it: the resume goes once a report asked for after that one says held.
  machine.resume();
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->state == JobState::of(JobStateKind::running); }));
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('~'); }));
  EXPECT_EQ(fake.stateAtRealTime[fake.realTime.indexOf('~')], "Hold:0");
  fake.bytesPerSecond = 100000;
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 30000));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_EQ(gcodeReceived().size(), 200u);
}

TEST_F(MachineTest, StopWaitsForTheHoldThenResets) {
  fake.bytesPerSecond = 2000;
  fake.holdSettleQueries = 2;  // the head takes a few reports to come to rest
  connectAndSettle();
  machine.startJob("Long", jobLines(500));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 3; }));
  fake.state = "Run";
  finish(machine.stop());
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
  EXPECT_TRUE(machine.progress()->finishedAt);
  EXPECT_EQ(machine.console().back().text, "Stopped");
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const int reset = static_cast<int>(fake.realTime.indexOf('\x18'));
  EXPECT_LT(fake.realTime.indexOf('!'), reset);
  EXPECT_EQ(fake.stateAtRealTime[reset], "Hold:0") << "a soft reset while moving loses the position";
  // The controller's welcome after the reset leaves the job stopped.
  ASSERT_TRUE(
      waitUntil([&] { return machine.bytesInFlight() == 0 && machine.console().back().text.startsWith("Grbl"); }));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
  EXPECT_LT(gcodeReceived().size(), 500u);
}

TEST_F(MachineTest, StopNeverTrustsAStatusFromBeforeTheHold) {
  connectAndSettle();  // the last report reads Idle
  ASSERT_EQ(machine.status()->state, MachineState::of(MachineStateKind::idle));
  fake.bytesPerSecond = 2000;
  fake.holdSettleQueries = 3;
  fake.setSilent(false);
  machine.startJob("Fresh", jobLines(100));
  fake.state = "Run";  // moving, but no report has said so yet
  finish(machine.stop());
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const int reset = static_cast<int>(fake.realTime.indexOf('\x18'));
  EXPECT_EQ(fake.stateAtRealTime[reset], "Hold:0");
}

// A machine that decelerates slowly: GRBL's own default acceleration and
// more take seconds to stop from a burning feed. A reset before the hold is
// complete raises ALARM:3 and loses the position.
TEST_F(MachineTest, StopWaitsAsLongAsASlowHeadTakesToComeToRest) {
  fake.settings[120] = "30";  // 3000 mm/min needs 1.7 s to stop
  fake.decelerationFeed = 3000;
  fake.keepsMoving = true;
  fake.bytesPerSecond = 2000;
  connectAndSettle();
  ASSERT_EQ(finish(machine.readSettings()), std::nullopt);
  machine.startJob("Slow", jobLines(500));
  ASSERT_TRUE(waitUntil([&] { return machine.status() && machine.status()->state.kind == MachineStateKind::run; }));
  finish(machine.stop());
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const int reset = static_cast<int>(fake.realTime.indexOf('\x18'));
  EXPECT_LT(fake.realTime.indexOf('!'), reset);
  EXPECT_EQ(fake.stateAtRealTime[reset], "Hold:0") << "a soft reset while decelerating loses the position";
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
  for (const auto& l : machine.console()) EXPECT_NE(l.kind, ConsoleKind::problem) << l.text.toStdString();
}

TEST_F(MachineTest, AHoldThatNeverCompletesIsResetOnceItsLimitHasPassed) {
  fake.settings[120] = "1000";  // the limit: just over a second from 3000 mm/min
  fake.holdSettleQueries = std::numeric_limits<int>::max();
  fake.keepsMoving = true;
  fake.bytesPerSecond = 2000;
  connectAndSettle();
  ASSERT_EQ(finish(machine.readSettings()), std::nullopt);
  machine.startJob("Stuck", jobLines(500));
  ASSERT_TRUE(waitUntil([&] { return machine.status() && machine.status()->state.kind == MachineStateKind::run; }));
  finish(machine.stop());
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  EXPECT_EQ(fake.stateAtRealTime[fake.realTime.indexOf('\x18')], "Hold:1");
  EXPECT_TRUE(hasLine(machine, ConsoleKind::problem, "The head didn't report coming to rest \u2014 resetting anyway"));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
}

TEST(MachineHoldLimit, FollowsTheFeedAndTheSlowestAcceleration) {
  ensureLaserTestApp();
  struct Row {
    std::map<int, std::string> settings;
    bool moving;  // the last report shows the head running at 3000 mm/min
    long long expectedMs;
  };
  const Row rows[] = {
      {{}, false, 21000},                                           // GRBL's defaults: 6000 mm/min at 10 mm/s²
      {{{110, "6000"}, {120, "500"}}, false, 1400},                 // the top rate when no feed is reported
      {{{110, "3000"}, {111, "6000"}, {120, "100"}}, false, 3000},  // the faster axis
      {{{110, "6000"}, {120, "500"}, {121, "50"}}, false, 5000},    // the slower acceleration
      {{{110, "6000"}, {120, "100"}}, true, 2000},                  // the feed reported
      {{{110, "6000"}, {120, "0"}}, true, 11000},                   // a zero acceleration is not believed
  };
  for (const Row& row : rows) {
    FakeGrbl fake;
    fake.settings = row.settings;
    fake.settings[130] = "400", fake.settings[131] = "300";
    fake.state = row.moving ? "Run" : "Idle";
    const quint16 port = fake.listen();
    LaserMachine machine;
    machine.connect("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] { return machine.isConnected() && machine.status(); }));
    ASSERT_EQ(finish(machine.readSettings()), std::nullopt);
    EXPECT_EQ(machine.holdLimit().count(), row.expectedMs) << "row " << &row - rows;
  }
}

// GRBL keeps a constant-power (M3) beam on through a hold: a rejected line
// that only holds the head leaves it burning one spot.
TEST_F(MachineTest, ARejectedLineHoldsTheHeadThenResetsItSoTheBeamGoesOff) {
  fake.settings[32] = "0";
  fake.settings[120] = "100";  // half a second to stop
  fake.decelerationFeed = 3000;
  fake.keepsMoving = true;
  fake.bytesPerSecond = 1500;
  fake.answerFor = [](int n, const QByteArray&) { return n == 21 ? QByteArray("error:20") : QByteArray(); };
  connectAndSettle();
  ASSERT_EQ(finish(machine.readSettings()), std::nullopt);
  std::vector<std::string> lines = jobLines(80);
  lines.insert(lines.begin(), "M3 S500");
  machine.startJob("Constant", lines);
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->state.kind == JobStateKind::pausedOnError; }));
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const int reset = static_cast<int>(fake.realTime.indexOf('\x18'));
  EXPECT_LT(fake.realTime.indexOf('!'), reset);
  EXPECT_EQ(fake.stateAtRealTime[reset], "Hold:0") << "the head must be at rest before the reset";
  ASSERT_TRUE(waitUntil([&] {
    return hasLine(machine, ConsoleKind::info, "The laser was reset after the rejected line: the beam is off");
  }));
  EXPECT_EQ(fake.state, "Idle");
  // The job still says what happened, and still can't be resumed.
  EXPECT_EQ(machine.progress()->state, JobState::pausedOnError(21, 20));
  EXPECT_TRUE(machine.isJobActive());
  machine.resume();
  EXPECT_FALSE(fake.realTime.contains('~'));
  finish(machine.stop());
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
}

// GRBL ignores a cycle start until the hold is complete.
TEST_F(MachineTest, AResumeDuringTheDecelerationGoesOnceTheHoldIsComplete) {
  fake.decelerationFeed = 3000;
  fake.holdEndsOnCue = true;
  // The head is moving when the hold comes, however late this busy process
  // refills the receive buffer (without it the fake stops at an empty one).
  fake.keepsMoving = true;
  fake.bytesPerSecond = 3000;
  connectAndSettle();
  machine.startJob("Held", jobLines(200));
  ASSERT_TRUE(waitUntil([&] {
    return machine.progress()->done >= 5 && machine.status() && machine.status()->state.kind == MachineStateKind::run;
  }));
  machine.pause();
  ASSERT_TRUE(waitUntil([&] { return machine.status()->state == MachineState::hold(1); }));
  machine.resume();
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::paused)) << "the head is still held";
  EXPECT_EQ(machine.console().back().text, "Resuming once the head has come to rest\u2026");
  EXPECT_FALSE(fake.realTime.contains('~'));
  fake.endHold();
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('~'); }));
  EXPECT_EQ(fake.stateAtRealTime[fake.realTime.indexOf('~')], "Hold:0");
  EXPECT_EQ(fake.realTime.count('~'), 1);
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::running));
  fake.finishMotion();
  fake.bytesPerSecond = 100000;
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 30000));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_EQ(gcodeReceived().size(), 200u);
}

// The last "ok" means the last line is planned; the head is still moving.
TEST_F(MachineTest, AJobCompletesWhenTheHeadComesToRestNotAtTheLastAnswer) {
  fake.keepsMoving = true;
  connectAndSettle();
  machine.startJob("Tail", {"G1X10F600", "G1X20", "G1X30"});
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done == 3; }));
  int reports = 0;
  QObject::connect(&machine, &LaserMachine::statusApplied, [&] { ++reports; });
  ASSERT_TRUE(waitUntil([&] { return reports >= 3; }));
  EXPECT_EQ(machine.status()->state, MachineState::of(MachineStateKind::run));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::running));
  EXPECT_FALSE(machine.progress()->finishedAt);
  fake.finishMotion();
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_EQ(machine.status()->state, MachineState::of(MachineStateKind::idle));
  EXPECT_EQ(machine.console().back().text, "Job complete");
}

// Over a slow serial line behind the network, the answer to a status query
// sent before the hold can come after it and say Idle from before the head
// set off: only a report asked for after the hold tells of the head at rest.
class DelayedReportTest : public MachineTest {
 protected:
  void startMoving() {
    fake.settings[120] = "100";  // half a second to stop from 3000 mm/min
    fake.decelerationFeed = 3000;
    fake.keepsMoving = true;
    fake.bytesPerSecond = 2000;
    connectAndSettle();
    ASSERT_EQ(finish(machine.readSettings()), std::nullopt);
    // The reports asked for after the hold come a while after the old one.
    fake.delayNextReportUntil('!', 100);
    ASSERT_TRUE(waitUntil([&] { return fake.reportDelayed(); }));
    machine.startJob("Start", jobLines(200));
    ASSERT_TRUE(waitUntil([&] { return fake.state == "Run"; }));
  }
};

TEST_F(DelayedReportTest, AStopAtTheJobsStartResetsOnlyOnceTheHeadIsAtRest) {
  startMoving();
  finish(machine.stop());
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const int reset = static_cast<int>(fake.realTime.indexOf('\x18'));
  EXPECT_EQ(fake.stateAtRealTime[reset], "Hold:0") << "a soft reset while decelerating loses the position";
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
}

TEST_F(DelayedReportTest, AResumeGoesOnlyOnceTheHoldIsComplete) {
  startMoving();
  machine.pause();
  machine.resume();
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('~'); }));
  EXPECT_EQ(fake.stateAtRealTime[fake.realTime.indexOf('~')], "Hold:0") << "a resume during Hold:1 is lost";
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::running));
  finish(machine.stop());
}

TEST_F(MachineTest, StoppingAnIdleLaserResetsRightAway) {
  connectAndSettle();
  const int before = static_cast<int>(fake.realTime.size());
  finish(machine.stop());
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('\x18'); }));
  const QByteArray sent = fake.realTime.mid(before).replace("?", "");
  EXPECT_EQ(sent, QByteArray("!\x18"));
  EXPECT_EQ(machine.console().back().text, "Stopped");
}

TEST_F(MachineTest, AnErrorMidJobHoldsTheJobAndItCannotBeResumed) {
  fake.bytesPerSecond = 1500;
  fake.answerFor = [](int n, const QByteArray&) { return n == 2 ? QByteArray("error:20") : QByteArray(); };
  connectAndSettle();
  machine.startJob("Bad", jobLines(60));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->state.kind == JobStateKind::pausedOnError; }));
  EXPECT_EQ(machine.progress()->state, JobState::pausedOnError(2, 20));
  EXPECT_EQ(machine.progress()->state.toString(), "pausedOnError(line 2, error 20)");
  EXPECT_TRUE(hasLine(machine, ConsoleKind::problem, "Line 2: error:20 \u2014 Unsupported G-code command"));
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('!'); }));
  machine.resume();
  EXPECT_EQ(machine.console().back().text,
            "This job can't be resumed after an error \u2014 stop it and fix the G-code");
  EXPECT_EQ(machine.progress()->state, JobState::pausedOnError(2, 20));
  EXPECT_FALSE(fake.realTime.contains('~'));
  // The pending lines were dropped; only what was already sent arrives.
  fake.bytesPerSecond = 100000;
  fake.state = "Idle";
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0; }));
  EXPECT_LT(gcodeReceived().size(), 20u);
  EXPECT_TRUE(machine.isJobActive());
}

TEST_F(MachineTest, AnAlarmEndsTheJob) {
  fake.bytesPerSecond = 1500;
  connectAndSettle();
  machine.startJob("Alarmed", jobLines(80));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 2; }));
  fake.state = "Alarm";
  fake.sendRaw("ALARM:1\r\n");
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state, JobState::alarmed(1));
  EXPECT_EQ(machine.progress()->state.toString(), "alarmed(1)");
  EXPECT_TRUE(
      hasLine(machine, ConsoleKind::problem, "ALARM:1 \u2014 Hard limit hit \u2014 position lost, home the machine"));
  // The lines already sent are answered error:9 by the alarmed controller;
  // they belong to the ended job and must not touch a new one.
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0; }));
  machine.unlock();
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0 && fake.state == "Idle"; }));
  EXPECT_EQ(machine.progress()->state, JobState::alarmed(1));
}

TEST_F(MachineTest, AnswersToTheLinesAnAlarmLeftCountedNeverMoveTheNextJob) {
  fake.bytesPerSecond = 1500;  // the alarm finds lines sent and still unanswered
  connectAndSettle();
  machine.startJob("Alarmed", jobLines(80));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 2; }));
  fake.sendRaw("ALARM:1\r\n");
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  ASSERT_EQ(machine.progress()->state, JobState::alarmed(1));
  ASSERT_GT(machine.bytesInFlight(), 0u);
  // The next job queues behind those lines; their "ok"s come first.
  const std::vector<std::string> next = {"G0X1", "G0X2", "G0X3"};
  machine.startJob("Next", next);
  const auto nextLinesTaken = [&] {
    int n = 0;
    for (const auto& l : fake.lines)
      if (std::find(next.begin(), next.end(), l.toStdString()) != next.end()) ++n;
    return n;
  };
  int mostAhead = 0;  // how far the job's count ever ran before the laser
  ASSERT_TRUE(waitUntil([&] {
    mostAhead = std::max(mostAhead, machine.progress()->done - nextLinesTaken());
    return !machine.isJobActive() && machine.bytesInFlight() == 0;
  }));
  EXPECT_EQ(mostAhead, 0) << "an answer to the alarmed job's line counted as the next job's";
  EXPECT_EQ(machine.progress()->name, "Next");
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_EQ(machine.progress()->done, 3);
  EXPECT_EQ(nextLinesTaken(), 3);
}

// The laser answers at a paced rate, or a whole burst of lines at once (the
// first lines of a job fill its receive buffer). Then several answers come in
// one read, and the line the first of them makes room for goes out to a peer
// that has already gone: none of the answers after it may be lost.
struct LostLink {
  const char* name;
  int bytesPerSecond;
  int closeAfterLine;
  bool byReset;
};
void PrintTo(const LostLink& l, std::ostream* os) { *os << l.name; }

class LostConnectionTest : public MachineTest, public testing::WithParamInterface<LostLink> {};

INSTANTIATE_TEST_SUITE_P(Links, LostConnectionTest,
                         testing::Values(LostLink{"Paced", 20000, 41, false},
                                         LostLink{"ClosedAfterABurst", 0, 5, false},
                                         LostLink{"ResetAfterABurst", 0, 5, true},
                                         LostLink{"ResetWhilePaced", 20000, 41, true}),
                         [](const testing::TestParamInfo<LostLink>& i) { return std::string(i.param.name); });

TEST_P(LostConnectionTest, ALostConnectionInterruptsTheJobAtTheFirstUnansweredLine) {
  const LostLink& link = GetParam();
  fake.closeAfterLine = link.closeAfterLine;
  fake.closeByReset = link.byReset;
  fake.bytesPerSecond = link.bytesPerSecond;
  connectAndSettle();
  machine.startJob("Cut", jobLines(300));
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  const int first = link.closeAfterLine + 1;
  EXPECT_EQ(machine.progress()->state, JobState::interrupted(first, "The laser closed the connection"));
  EXPECT_EQ(machine.connection(), LaserConnection::failed("The laser closed the connection"));
  EXPECT_EQ(machine.connection().toString(), "failed(The laser closed the connection)");
  const auto& c = machine.console();
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[c.size() - 2].text, QString("Job interrupted at line %1 \u2014 the laser has stopped").arg(first));
  EXPECT_EQ(c.back().kind, ConsoleKind::problem);
  EXPECT_EQ(c.back().text, "The laser closed the connection");
  EXPECT_EQ(machine.bytesInFlight(), 0u);
}

TEST_F(MachineTest, DisconnectDuringAJobInterruptsIt) {
  fake.bytesPerSecond = 1000;
  connectAndSettle();
  machine.startJob("Cut", jobLines(100));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 1; }));
  const int done = machine.progress()->done;
  machine.disconnect();
  EXPECT_EQ(machine.progress()->state, JobState::interrupted(done + 1, "Disconnected"));
  EXPECT_EQ(machine.connection().kind, LaserConnectionKind::disconnected);
  EXPECT_EQ(machine.console().back().text, "Disconnected");
}

TEST_F(MachineTest, AWelcomeMidJobStopsItAndClearsTheQueue) {
  fake.bytesPerSecond = 1000;
  connectAndSettle();
  machine.startJob("Cut", jobLines(100));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done >= 1; }));
  fake.banner = "Grbl 1.1f ['$' for help]";
  fake.softReset();
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
  EXPECT_EQ(machine.banner(), "Grbl 1.1f ['$' for help]");
  EXPECT_EQ(machine.bytesInFlight(), 0u);
}

TEST_F(MachineTest, AnswersWithNothingUnanswered) {
  connectAndSettle();
  const auto count = machine.consoleCount();
  fake.sendRaw("ok\r\n");
  fake.sendRaw("error:5\r\n");
  ASSERT_TRUE(waitUntil([&] { return machine.consoleCount() > count; }));
  EXPECT_EQ(machine.consoleCount(), count + 1);  // the stray ok is ignored
  EXPECT_EQ(machine.console().back().kind, ConsoleKind::problem);
  EXPECT_EQ(machine.console().back().text, "error:5 \u2014 Homing is not enabled ($22)");
}

TEST_F(MachineTest, ConsoleLinesHoldingControlBytesAreRefusedAndTheirCommentsLoseThem) {
  connectAndSettle();
  const size_t lines = fake.lines.size();
  const QByteArray realTime = fake.realTime;
  const char* const refused[] = {"G0X1\x18", "G1X3!", "$H?", "~$X", "G0 X1 \xC3\xA9", "(ok) G0 \xC2\x85X1"};
  for (const char* line : refused) EXPECT_THROW(machine.send(QString::fromUtf8(line)), LineRefused) << line;
  try {
    machine.send(QString::fromUtf8("G0X1\x18"));
  } catch (const LineRefused& e) {
    EXPECT_STREQ(e.what(), "That line can't be sent: it holds a control character GRBL acts on at once (0x18, reset).");
  }
  machine.send(QString::fromUtf8("G0 X2 (d\xC3\xA9j\xC3\xA0 vu !) ; \xC3\xA9t\xC3\xA9?"));
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0 && fake.lines.size() > lines; }));
  EXPECT_EQ(fake.lines.size(), lines + 1);
  EXPECT_EQ(fake.lines.back(), "G0 X2 (dj vu ) ; t");
  EXPECT_TRUE(hasLine(machine, ConsoleKind::sent, "G0 X2 (dj vu ) ; t"));
  for (int i = static_cast<int>(realTime.size()); i < fake.realTime.size(); ++i)
    EXPECT_EQ(fake.realTime[i], '?') << "only the status polls went as realtime bytes";
  // A realtime request on its own is meant as such and goes as that byte.
  machine.send(" ~ ");
  ASSERT_TRUE(waitUntil([&] { return fake.realTime.contains('~'); }));
  EXPECT_EQ(fake.lines.size(), lines + 1);
}

TEST_F(MachineTest, TheConsoleKeepsTheLast500LinesNumberedOn) {
  connectAndSettle();
  for (int i = 0; i < 300; ++i) machine.send(QString("G0X%1").arg(i));
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0 && machine.consoleCount() >= 600; }));
  const auto& c = machine.console();
  EXPECT_EQ(c.size(), 500u);
  EXPECT_EQ(c.back().number, machine.consoleCount());
  EXPECT_EQ(c.front().number, machine.consoleCount() - 499);
  for (size_t i = 1; i < c.size(); ++i) ASSERT_EQ(c[i].number, c[i - 1].number + 1);
}

TEST(MachineConnect, ARefusedConnectionFails) {
  ensureLaserTestApp();
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 dead = probe.serverPort();
  probe.close();
  LaserMachine machine;
  machine.connect("127.0.0.1", dead);
  ASSERT_TRUE(waitUntil([&] { return machine.connection().kind == LaserConnectionKind::failed; }));
  EXPECT_EQ(machine.connection().message,
            "The laser refused the connection. Check the port, and that ser2net or the bridge is running.");
  EXPECT_EQ(machine.console().back().kind, ConsoleKind::problem);
  EXPECT_EQ(machine.console().back().text, machine.connection().message);
}

}  // namespace

namespace {

TEST_F(MachineTest, AJobLeavesTheSharedLinesItWasGivenAsTheyWere) {
  // The pending job keeps its lines after a burn, ready to run again.
  const JobLines pending(jobLines(600));
  const JobLines copy = pending;
  connectAndSettle();
  machine.startJob("Twice", pending);
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 60000));
  ASSERT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_TRUE(copy.sharesWith(pending));
  EXPECT_EQ(pending, jobLines(600));
  machine.startJob("Again", pending);
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 60000));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  const auto got = gcodeReceived();
  ASSERT_EQ(got.size(), 1200u);
  EXPECT_EQ(got[600].toStdString(), pending[0]);
  EXPECT_EQ(got[1199].toStdString(), pending[599]);
}

TEST_F(MachineTest, StreamingProgressIsToldAtMostFourTimesASecondButStateChangesAtOnce) {
  connectAndSettle();
  int notices = 0;
  QObject::connect(&machine, &LaserMachine::changed, [&] { ++notices; });
  QElapsedTimer clock;
  clock.start();
  machine.startJob("Quick", jobLines(800));
  EXPECT_EQ(notices, 1) << "a started job is told at once";
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }, 60000));
  const qint64 elapsed = clock.elapsed();
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  // Hundreds of answers came; the start, the end and one progress notice
  // per quarter second (and one more begun) at most were told.
  EXPECT_LE(notices, 3 + elapsed / machine.timing().progressNoticeEvery.count()) << "over " << elapsed << " ms";
}

TEST_F(MachineTest, TheLastProgressBeforeASilenceStillReachesTheScreens) {
  // Notices two seconds apart: the lines before the silence are answered
  // long before the next one is due, so only a notice sent later tells them.
  LaserMachine slow(LaserMachineTiming{.progressNoticeEvery = std::chrono::seconds(2)});
  slow.connect("127.0.0.1", port);
  ASSERT_TRUE(waitUntil(
      [&] { return slow.isConnected() && slow.status() && hasLine(slow, ConsoleKind::received, "[OPT:V,15,128]"); }));
  fake.answerFor = [this](int n, const QByteArray&) {
    if (n == 120) fake.setSilent(true);  // line 120 and everything after go unanswered
    return QByteArray();
  };
  int seenDone = -1;
  QObject::connect(&slow, &LaserMachine::changed, [&] { seenDone = slow.progress() ? slow.progress()->done : -1; });
  slow.startJob("Stalls", jobLines(400));
  EXPECT_EQ(seenDone, 0);
  ASSERT_TRUE(waitUntil([&] { return slow.progress()->done == 119; }));
  EXPECT_TRUE(waitUntil([&] { return seenDone == 119; })) << "the screens last saw line " << seenDone;
  EXPECT_TRUE(slow.isJobActive());
}

// The controller's answers must each meet the line they answer: one taken
// for another's makes the count of bytes in the controller's buffer wrong,
// the buffer overflows and lines arrive cut or joined.
TEST_F(MachineTest, AJobStartedAtTheFirstStatusGoesOutLineForLineBesidePollsAndRefusedConsoleLines) {
  fake.bytesPerSecond = 40000;
  LaserMachine busy(LaserMachineTiming{.pollInterval = std::chrono::milliseconds(2)});
  busy.connect("127.0.0.1", port);
  // The job starts as soon as the laser is heard, however soon that is.
  ASSERT_TRUE(waitUntil([&] { return busy.isConnected() && busy.status(); }));
  const std::vector<std::string> lines = jobLines(2000);
  busy.startJob("Long", lines);
  ASSERT_TRUE(waitUntil([&] { return busy.progress()->done > 800; }, 60000));
  for (const char* refused : {"$H", "G0X0", "$$"}) EXPECT_THROW(busy.send(refused), CommandError) << refused;
  ASSERT_TRUE(waitUntil([&] { return !busy.isJobActive(); }, 60000));
  EXPECT_EQ(busy.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_GT(fake.statusQueries, 50);
  const auto got = gcodeReceived();
  ASSERT_EQ(got.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(got[i].toStdString(), lines[i]) << "line " << i + 1;
  for (const auto& l : busy.console()) EXPECT_NE(l.kind, ConsoleKind::problem) << l.text.toStdString();
}

TEST_F(MachineTest, AnswersStillOnTheirWayWhenAStopResetsTheLaserMeetNoLaterLine) {
  connectAndSettle();
  fake.bytesPerSecond = 300;
  machine.startJob("Cut short", jobLines(300));
  ASSERT_TRUE(waitUntil([&] { return machine.progress()->done > 3; }));
  // Answers the controller sent just before the reset reached it arrive
  // after the reset was sent; the line sent right after the stop must get
  // its own answer, which comes after the controller's welcome.
  fake.answersCrossingReset = 2;
  finish(machine.stop());
  fake.bytesPerSecond = 0;
  machine.send("G0X5");
  ASSERT_TRUE(waitUntil([&] { return machine.bytesInFlight() == 0 && fake.lines.back() == "G0X5"; }));
  ASSERT_TRUE(waitUntil([&] { return machine.console().back().text == "ok"; }));
  const auto& c = machine.console();
  const auto welcome =
      std::find_if(c.rbegin(), c.rend(), [](const ConsoleLine& l) { return l.text.startsWith("Grbl "); });
  const auto answer = std::find_if(c.rbegin(), c.rend(), [](const ConsoleLine& l) { return l.text == "ok"; });
  ASSERT_NE(welcome, c.rend());
  EXPECT_LT(answer, welcome) << "the answer to G0X5 came before the controller was back";
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::stopped));
}

}  // namespace

namespace {

// A controller reached through a link that cuts what it says at one place:
// every batch of answers arrives in two reads, the first `cut` bytes and the
// rest, as TCP may deliver them.
class CuttingTransport : public TcpTransport {
 public:
  CuttingTransport(int cut, std::vector<std::string>& received, size_t& mostUnanswered)
      : TcpTransport("cut", 0), cut_(cut), received_(received), mostUnanswered_(mostUnanswered) {}
  void start(Listener listener) override {
    listener_ = std::move(listener);
    later(TransportConnected{});
    say("\r\nGrbl 1.1h ['$' for help]\r\n");
  }
  void send(const QByteArray& bytes) override {
    for (const char c : bytes) {
      if (c == '?') {
        say("<Idle|MPos:1.000,2.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
        continue;
      }
      ++unanswered_;
      mostUnanswered_ = std::max(mostUnanswered_, unanswered_);
      if (c != '\n') {
        line_ += c;
        continue;
      }
      received_.push_back(line_);
      costs_.push_back(line_.size() + 1);
      say(line_ == "$I" ? "[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n" : "ok\r\n");
      line_.clear();
    }
  }
  void close() override {}

 private:
  template <class Event>
  void later(Event event) {
    QTimer::singleShot(0, this, [this, event] {
      if (listener_) listener_(event);
    });
  }
  // What is said in one turn goes out on the next, cut in two.
  void say(const QByteArray& text) {
    if (pending_.isEmpty())
      QTimer::singleShot(0, this, [this] {
        const QByteArray all = std::exchange(pending_, {});
        const qsizetype at = std::min<qsizetype>(cut_, all.size());
        if (at > 0) deliver(all.left(at));
        if (at < all.size()) deliver(all.mid(at));
      });
    pending_ += text;
  }

  // A line stops counting once the host holds the whole of its "ok".
  void deliver(const QByteArray& part) {
    for (const char c : part) {
      if (c != '\n') {
        heard_ += c;
        continue;
      }
      if (heard_ == "ok\r") {
        unanswered_ -= costs_.front();
        costs_.pop_front();
      }
      heard_.clear();
    }
    if (listener_) listener_(TransportData{part});
  }

  int cut_;
  std::vector<std::string>& received_;
  size_t& mostUnanswered_;
  Listener listener_;
  std::string line_;
  size_t unanswered_ = 0;
  std::deque<size_t> costs_;  // of the lines answered, in order
  std::string heard_;
  QByteArray pending_;
};

TEST(MachineCutReplies, AnswersCutAtEveryPlaceMeetTheirLines) {
  ensureLaserTestApp();
  const std::vector<std::string> lines = jobLines(60);
  // Past the longest batch: one answer, a status report and the "$I" reply.
  for (int cut = 0; cut <= 80; ++cut) {
    std::vector<std::string> received;
    size_t most = 0;
    LaserMachine machine(LaserMachineTiming{.pollInterval = std::chrono::milliseconds(1)});
    machine.setTransportFactory(
        [&](const QString&, int) { return std::make_unique<CuttingTransport>(cut, received, most); });
    machine.connect("cut", 0);
    ASSERT_TRUE(waitUntil([&] {
      return machine.status() && hasLine(machine, ConsoleKind::received, "[OPT:V,15,128]");
    })) << "cut "
        << cut;
    machine.startJob("Cut", lines);
    ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); })) << "cut " << cut;
    EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed)) << "cut " << cut;
    EXPECT_LE(most, 127u) << "cut " << cut;
    ASSERT_EQ(received.size(), lines.size() + 1) << "cut " << cut;
    EXPECT_EQ(received.front(), "$I");
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), received.begin() + 1)) << "cut " << cut;
    EXPECT_EQ(machine.position(), (Position{1, 2, 0})) << "cut " << cut;
    for (const auto& l : machine.console()) EXPECT_NE(l.kind, ConsoleKind::problem) << "cut " << cut;
  }
}

}  // namespace
