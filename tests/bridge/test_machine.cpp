// The machine owner and its job streaming against a fake controller on a
// pseudo-terminal, with the real laser search attaching it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_grbl.h"
#include "laser_search.h"
#include "machine.h"
#include "test_helpers.h"

using namespace bridge;
using namespace std::chrono_literals;

namespace {

MachineTiming fastMachine() {
  MachineTiming t;
  t.statusEvery = 5ms;
  t.settingsFirstWait = 1ms;
  t.settingsRetry = 20ms;
  t.commandLimit = 2000ms;
  t.homingLimit = 3000ms;
  t.stopHoldLimit = 1000ms;
  return t;
}

SearchTiming fastSearch() {
  SearchTiming t;
  t.firstBanner = 500ms;
  t.secondBanner = 500ms;
  t.retry = 20ms;
  return t;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = uniqueTempDir("orva-machine");
    fake = std::make_unique<FakeGrbl>(dir.string(), fakeOptions);
    config.serialPort = fake->port();
    config.baud = 115200;
    MachineTiming timing = fastMachine();
    timing.clock = [ahead = ahead] {
      return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead->load());
    };
    machine = std::make_unique<Machine>(
        replies, [this](const std::string& l) { log.add(l); }, timing);
    search = std::thread([this] {
      LaserSearch::run(
          *machine, [this] { return config; }, quit, [this](const std::string& l) { log.add(l); },
          [] { return std::vector<PortInfo>{}; }, fastSearch());
    });
    ASSERT_TRUE(waitConnected());
    // The settings reader's "$$" must be done before a test drives the laser.
    ASSERT_TRUE(fake->waitFor([&] { return log.has("bed 400 × 300 mm"); }));
  }
  void TearDown() override {
    quit.raise();
    machine->disconnect();
    fake->unplug();
    search.join();
    EXPECT_FALSE(fake->overflowed()) << "the controller's receive buffer overflowed";
    std::filesystem::remove_all(dir);
  }
  bool waitConnected() {
    return fake->waitFor([&] { return machine->snapshot().connected; });
  }
  std::optional<Job> job() { return machine->snapshot().job; }
  // How far the machine's clock runs ahead of the real one.
  std::shared_ptr<std::atomic<int64_t>> ahead = std::make_shared<std::atomic<int64_t>>(0);
  bool waitJob(JobState state) {
    return fake->waitFor([&] {
      auto j = job();
      return j && j->state == state;
    });
  }
  static std::vector<std::string> linesOf(size_t n, size_t bytes) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i) {
      std::string l = "G1X" + std::to_string(i);
      l += "Y";
      while (l.size() < bytes) l += '1';
      lines.push_back(l);
    }
    return lines;
  }

  std::filesystem::path dir;
  FakeGrbl::Options fakeOptions;
  std::unique_ptr<FakeGrbl> fake;
  Config config;
  ReplyQueue replies;
  LogCollector log;
  std::unique_ptr<Machine> machine;
  OneShot quit;
  std::thread search;
};

}  // namespace

TEST_F(MachineTest, AttachReadsBannerAndSettings) {
  Snapshot s = machine->snapshot();
  EXPECT_EQ(s.port, fake->port());
  EXPECT_EQ(s.baud, 115200);
  EXPECT_EQ(s.banner, "Grbl 1.1h ['$' for help]");
  EXPECT_EQ(s.settings.at(130), "400.000");
  EXPECT_EQ(s.machine.bedWidth, 400);
  EXPECT_EQ(s.machine.bedHeight, 300);
  EXPECT_EQ(s.machine.maxPower, 1000);
  EXPECT_EQ(s.machine.laserMode, true);
  EXPECT_EQ(s.machine.homing, false);
  EXPECT_TRUE(log.has("laser on " + fake->port() + " at 115200 baud: Grbl 1.1h ['$' for help]"));
  EXPECT_TRUE(log.has("bed 400 × 300 mm, full power S1000, laser mode on"));
  ASSERT_TRUE(fake->waitFor([&] { return machine->snapshot().status.has_value(); }));
  EXPECT_EQ(machine->snapshot().status->state, "Idle");
}

TEST_F(MachineTest, CharacterCountingKeepsTheBufferWithin127Bytes) {
  fake->setAutoConsume(false);
  Job started;
  ASSERT_EQ(machine->startJob("Forty", linesOf(10, 39), &started), "");
  // Three 40-byte lines (123 bytes) fit; the fourth waits for an answer.
  EXPECT_EQ(started.sent, 3);
  EXPECT_EQ(started.total, 10);
  ASSERT_TRUE(fake->waitFor([&] { return fake->buffered() == 120u; }));
  fake->allow(1);
  ASSERT_TRUE(fake->waitFor([&] { return job()->sent == 4 && job()->done == 1; }));
  fake->setAutoConsume(true);
  ASSERT_TRUE(waitJob(JobState::Completed));
  EXPECT_EQ(job()->done, 10);
  EXPECT_EQ(machine->snapshot().controller, "none");
  auto lines = fake->lines();
  auto expected = linesOf(10, 39);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 10, lines.end()), expected);
  EXPECT_TRUE(log.has("job \"Forty\" started: 10 lines"));
  EXPECT_TRUE(log.has("job \"Forty\" completed"));
}

TEST_F(MachineTest, LineThatFillsTheBufferExactlyIsSent) {
  fake->setAutoConsume(false);
  // 63 + 1 and 62 + 1 bytes: exactly 127 in flight.
  std::vector<std::string> lines = {"G1X" + std::string(60, '1'), "G1Y" + std::string(59, '1'), "M5"};
  Job started;
  ASSERT_EQ(machine->startJob("Exact", lines, &started), "");
  EXPECT_EQ(started.sent, 2);
  fake->setAutoConsume(true);
  ASSERT_TRUE(waitJob(JobState::Completed));
}

TEST_F(MachineTest, RejectedLineHoldsTheHeadAndCannotBeResumed) {
  size_t before = fake->lineCount();
  fake->failLine(before + 5, "22");
  ASSERT_EQ(machine->startJob("Err", linesOf(20, 10), nullptr), "");
  ASSERT_TRUE(waitJob(JobState::PausedOnError));
  Job j = *job();
  EXPECT_EQ(j.message, "line 5 rejected: feed rate not set. The head is held — stop the job.");
  EXPECT_TRUE(fake->waitFor([&] { return fake->events().find('!') != std::string::npos; }));
  // The laser is then reset, once the head is at rest: what was still in
  // its buffer is gone, and the lines answered before count as done.
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('R', fake->events().find('!')) != std::string::npos; }));
  EXPECT_GE(job()->done, 5);
  EXPECT_LE(job()->done, job()->sent);
  EXPECT_LT(job()->sent, 20);
  EXPECT_EQ(machine->resume(), "nothing is paused");
  machine->stop();
  EXPECT_EQ(job()->state, JobState::Stopped);
  EXPECT_EQ(job()->message, "stop pressed at line " + std::to_string(job()->done));
}

TEST_F(MachineTest, ErrorWithoutANumberIsStillAnError) {
  size_t before = fake->lineCount();
  fake->failLine(before + 2, "x");
  ASSERT_EQ(machine->startJob("Noise", linesOf(5, 10), nullptr), "");
  ASSERT_TRUE(waitJob(JobState::PausedOnError));
  EXPECT_EQ(job()->message, "line 2 rejected: unknown error. The head is held — stop the job.");
}

TEST_F(MachineTest, PauseAndResume) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("P", linesOf(8, 20), nullptr), "");
  machine->pause();
  EXPECT_EQ(job()->state, JobState::Paused);
  machine->pause();  // nothing more happens
  fake->setAutoConsume(true);
  // Lines keep flowing into the controller's buffer while the head is held,
  // but the job is done only once the head has run them.
  ASSERT_TRUE(fake->waitFor([&] { return job()->done == 8; }));
  EXPECT_EQ(job()->state, JobState::Paused);
  EXPECT_EQ(machine->resume(), "");
  ASSERT_TRUE(waitJob(JobState::Completed));
  machine->stop();
  // Held before the job starts, so it can't finish before the pause.
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Q", linesOf(40, 20), nullptr), "");
  machine->pause();
  EXPECT_EQ(machine->resume(), "");
  // The resume goes out once a report shows the hold complete.
  ASSERT_TRUE(waitJob(JobState::Running));
  EXPECT_EQ(machine->resume(), "nothing is paused");
  fake->setAutoConsume(true);
  ASSERT_TRUE(waitJob(JobState::Completed));
  std::string ev = fake->events();
  EXPECT_NE(ev.find('~'), std::string::npos);
}

TEST_F(MachineTest, StopHoldsThenResets) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("S", linesOf(50, 20), nullptr), "");
  fake->setState("Run");
  std::string evBefore = fake->events();
  size_t resetsBefore = std::count(evBefore.begin(), evBefore.end(), 'R');
  machine->stop();
  EXPECT_EQ(job()->state, JobState::Stopped);
  EXPECT_EQ(job()->message, "stop pressed at line 0");
  // The stop returns once the laser printed its banner after the reset.
  std::string ev = fake->events();
  size_t hold = ev.rfind('!');
  size_t reset = ev.rfind('R');
  ASSERT_NE(hold, std::string::npos);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(hold, reset);
  EXPECT_EQ(static_cast<size_t>(std::count(ev.begin(), ev.end(), 'R')), resetsBefore + 1);
  EXPECT_EQ(machine->snapshot().controller, "none");
  // The laser is free again at once.
  fake->setAutoConsume(true);
  EXPECT_EQ(machine->startJob("After", linesOf(2, 10), nullptr), "");
  ASSERT_TRUE(waitJob(JobState::Completed));
}

TEST_F(MachineTest, StopWithoutConfirmationStillStops) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Quiet", linesOf(50, 20), nullptr), "");
  fake->setSilent(true);
  machine->stop();
  EXPECT_EQ(job()->state, JobState::Stopped);
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('R') != std::string::npos; }));
}

TEST_F(MachineTest, StopWithNoJobStillHoldsAndResets) {
  size_t before = fake->events().size();
  machine->stop();
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().size() >= before + 2; }));
  EXPECT_EQ(fake->events().substr(before, 2), "!R");
  EXPECT_FALSE(job().has_value());
}

TEST_F(MachineTest, UnpluggingEndsTheJobAndTheSearchReconnects) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Unplug", linesOf(30, 20), nullptr), "");
  fake->allow(2);
  ASSERT_TRUE(fake->waitFor([&] { return job()->done == 2; }));
  fake->unplug();
  ASSERT_TRUE(waitJob(JobState::Interrupted));
  EXPECT_EQ(job()->message, "the laser's serial port went away at line 3");
  Snapshot s = machine->snapshot();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.port, fake->port());
  EXPECT_EQ(s.baud, 115200);
  EXPECT_FALSE(s.banner.empty());
  EXPECT_FALSE(s.status.has_value());
  EXPECT_EQ(s.controller, "none");
  EXPECT_EQ(machine->startJob("x", linesOf(1, 5), nullptr), "no laser is connected to the bridge");
  ASSERT_TRUE(fake->waitFor([&] { return log.has("laser on " + fake->port() + " lost: "); }));
  fake->setAutoConsume(true);
  fake->replug();
  ASSERT_TRUE(waitConnected());
  // The port is taken before the line about it is logged: a snapshot can
  // show the laser connected a moment before the log says so.
  const std::string attached = "laser on " + fake->port() + " at 115200 baud";
  ASSERT_TRUE(fake->waitFor([&] { return log.count(attached) >= 2; }));
  EXPECT_EQ(log.count(attached), 2u);
}

TEST_F(MachineTest, BannerMidJobMeansTheLaserReset) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Reset", linesOf(30, 20), nullptr), "");
  fake->sendRaw("\r\nGrbl 1.1h ['$' for help]\r\n");
  ASSERT_TRUE(waitJob(JobState::Stopped));
  EXPECT_EQ(job()->message, "the laser reset");
  EXPECT_EQ(machine->snapshot().controller, "none");
}

TEST_F(MachineTest, AlarmEndsTheJob) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Alarm", linesOf(30, 20), nullptr), "");
  fake->sendAlarm(1);
  ASSERT_TRUE(waitJob(JobState::Alarmed));
  EXPECT_EQ(job()->message, "alarm: hard limit hit — home the machine");
  EXPECT_TRUE(log.has("job \"Alarm\" alarmed: alarm: hard limit hit — home the machine"));
}

TEST_F(MachineTest, ConsoleCommands) {
  std::vector<std::string> replies;
  ASSERT_EQ(machine->command("$$", &replies), "");
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.front(), "$0=10");
  EXPECT_EQ(replies.back(), "ok");
  EXPECT_EQ(machine->command("(comment)", &replies), "empty command");
  fake->setReply("G0X9", {"error:20"});
  ASSERT_EQ(machine->command("g0 x9", &replies), "");
  EXPECT_EQ(replies, (std::vector<std::string>{"error:20 (unsupported G-code command)"}));
  fake->setReply("$I", {"[VER:1.1h]", std::string(3000, 'A'), "ok"});
  ASSERT_EQ(machine->command("$I", &replies), "");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].size(), 1024u);
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Busy", linesOf(30, 20), nullptr), "");
  EXPECT_EQ(machine->command("$I", &replies), "the laser is busy: a job is running");
  Job j;
  EXPECT_EQ(machine->startJob("Again", linesOf(3, 5), &j), "the laser is busy: a job is running");
  machine->stop();
}

TEST_F(MachineTest, FailedHomingAnswersWithTheAlarm) {
  fake->setHomingFails(true);
  std::vector<std::string> replies;
  ASSERT_EQ(machine->command("$H", &replies), "");
  EXPECT_EQ(replies, (std::vector<std::string>{"ALARM:9"}));
}

TEST_F(MachineTest, SilentLaserTimesOutAndStaysBusyUntilReset) {
  fake->setSilent(true);
  std::vector<std::string> replies;
  EXPECT_EQ(machine->command("G0X1", &replies), "the laser didn't answer");
  // A refusal says why.
  EXPECT_EQ(machine->startError(), "the laser is busy: it hasn't answered the last command (Stop resets it)");
  fake->setSilent(false);
  machine->stop();
  EXPECT_EQ(machine->startError(), "");
}

TEST_F(MachineTest, LaserThatFallsSilentDuringAJobEndsIt) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Mute", linesOf(30, 20), nullptr), "");
  fake->allow(2);
  ASSERT_TRUE(fake->waitFor([&] { return job()->done == 2; }));
  std::string before = fake->events();
  fake->setSilent(true);
  // Time runs on a second at every look, with no reply to any status poll.
  ASSERT_TRUE(fake->waitFor([&] {
    *ahead += 1000;
    return job()->state == JobState::Interrupted;
  }));
  EXPECT_EQ(job()->message, "the laser stopped answering at line 3");
  EXPECT_EQ(machine->snapshot().controller, "none");
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('R', before.size()) != std::string::npos; }));
  std::string after = fake->events().substr(before.size());
  EXPECT_LT(after.find('!'), after.find('R'));
  EXPECT_TRUE(log.has("stopped answering during the job; holding and resetting it"));
  EXPECT_TRUE(log.has("job \"Mute\" interrupted: the laser stopped answering at line 3"));
  fake->setSilent(false);
}

TEST_F(MachineTest, DisconnectLetsGoOnlyWhenFree) {
  fake->setAutoConsume(false);
  ASSERT_EQ(machine->startJob("Busy", linesOf(30, 20), nullptr), "");
  EXPECT_EQ(machine->disconnect(), "a job or another program is using it now");
  machine->stop();
  fake->setAutoConsume(true);
  EXPECT_EQ(machine->disconnect(), "");
  EXPECT_TRUE(log.has("letting go of the laser on " + fake->port() + " for new settings"));
  // The search opens it again.
  ASSERT_TRUE(fake->waitFor([&] { return log.count("at 115200 baud") == 2; }));
}

namespace {
// A fake that moves in real time: its planner drains at the feed and its
// holds take the time the speed and $120 need.
class MovingMachineTest : public MachineTest {
 protected:
  MovingMachineTest() { fakeOptions.moves = true; }
  void set(const std::string& line) {
    std::vector<std::string> replies;
    ASSERT_EQ(machine->command(line, &replies), "");
    ASSERT_EQ(replies, std::vector<std::string>{"ok"}) << line;
  }
  // Moving, and the bridge has heard so: a report it asked for before the
  // head set off can still be on its way and would say Idle.
  bool waitMoving() {
    return fake->waitFor([&] {
      const Snapshot s = machine->snapshot();
      return fake->speed() > 0 && s.status && s.status->state == "Run";
    });
  }
};
}  // namespace

TEST_F(MovingMachineTest, ARejectedLineTurnsTheBeamOffInEitherLaserMode) {
  for (const char* mode : {"0", "1"}) {
    set(std::string("$32=") + mode);
    // The fourth line is refused while the head burns at S500.
    fake->failLine(fake->lineCount() + 4, "20");
    ASSERT_EQ(machine->startJob(
                  "Beam", JobText(std::vector<std::string>{"M3S500", "G1X10F600", "G1X20", "G1X30Q7", "G1X40", "M5"}),
                  nullptr),
              "");
    ASSERT_TRUE(waitJob(JobState::PausedOnError)) << mode;
    EXPECT_EQ(job()->message, "line 4 rejected: unsupported G-code command. The head is held — stop the job.");
    // Held first, then reset once at rest: the beam is off and the position
    // kept.
    ASSERT_TRUE(fake->waitFor([&] { return fake->laserPower() == 0 && fake->state() == "Idle"; }))
        << "$32=" << mode << ": the laser stays on at " << fake->laserPower() << " in " << fake->state();
    EXPECT_EQ(fake->resetsInMotion(), 0);
    std::string ev = fake->events();
    EXPECT_LT(ev.rfind('!'), ev.rfind('R'));
    // The job keeps saying what happened until it is stopped.
    EXPECT_EQ(job()->state, JobState::PausedOnError);
    EXPECT_EQ(machine->resume(), "nothing is paused");
    machine->stop();
    EXPECT_EQ(job()->state, JobState::Stopped);
  }
}

TEST_F(MovingMachineTest, StopWaitsForASlowHoldBeforeItResets) {
  // 3000 mm/min slowing at 40 mm/s²: 1.25 s, longer than the least wait.
  set("$120=40");
  ASSERT_EQ(machine->startJob("Slow", JobText(std::vector<std::string>{"M3S300", "G1X1000F3000"}), nullptr), "");
  ASSERT_TRUE(waitMoving());
  machine->stop();
  EXPECT_EQ(job()->state, JobState::Stopped);
  EXPECT_EQ(fake->resetsInMotion(), 0) << "reset while decelerating: ALARM:3";
  EXPECT_EQ(fake->state(), "Idle");
  EXPECT_EQ(fake->laserPower(), 0);
  EXPECT_EQ(machine->startError(), "");
}

TEST_F(MovingMachineTest, AResumeWaitsUntilTheHoldIsComplete) {
  set("$120=100");  // half a second to stop from 3000 mm/min
  ASSERT_EQ(machine->startJob("Held", JobText(std::vector<std::string>{"G1X1000F3000"}), nullptr), "");
  ASSERT_TRUE(waitMoving());
  machine->pause();
  EXPECT_EQ(machine->resume(), "");
  // It resumes for real once the head has come to rest: the laser has had
  // its "~" and runs again.
  ASSERT_TRUE(fake->waitFor([&] {
    return job()->state == JobState::Running && fake->events().find('~') != std::string::npos && fake->state() == "Run";
  })) << fake->state();
  EXPECT_EQ(fake->ignoredResumes(), 0) << "a resume sent during Hold:1 is lost";
  machine->stop();
}

TEST_F(MovingMachineTest, AJobCompletesWhenTheLaserRestsAfterItsLastLine) {
  // Every line is planned at once; the head needs 1.5 s after the last "ok".
  ASSERT_EQ(machine->startJob("Tail", JobText(std::vector<std::string>{"G1X10F1200", "G1X20", "G1X30"}), nullptr), "");
  ASSERT_TRUE(waitJob(JobState::Completed));
  EXPECT_EQ(fake->state(), "Idle");
  EXPECT_EQ(fake->planned(), 0u);
  EXPECT_NEAR(machine->snapshot().status->mpos[0], 30, 1e-9);
}

// A report asked for before the head set off can reach the bridge after its
// feed hold, over a slow serial line, and say Idle: only reports asked for
// after the hold may tell the bridge the head is at rest.
TEST_F(MovingMachineTest, AStopAtTheJobsStartWaitsForAReportAskedAfterItsHold) {
  set("$120=100");  // half a second to stop from 3000 mm/min
  fake->delayNextReportUntil('!');
  ASSERT_TRUE(fake->waitFor([&] { return fake->reportDelayed(); }));
  ASSERT_EQ(machine->startJob("Start", JobText(std::vector<std::string>{"M3S300", "G1X1000F3000"}), nullptr), "");
  ASSERT_TRUE(fake->waitFor([&] { return fake->speed() > 0; }));
  machine->stop();
  EXPECT_EQ(job()->state, JobState::Stopped);
  EXPECT_EQ(fake->resetsInMotion(), 0) << "reset on a report from before the hold: ALARM:3";
  EXPECT_EQ(fake->state(), "Idle");
  EXPECT_EQ(fake->laserPower(), 0);
  EXPECT_EQ(machine->startError(), "");
}

TEST_F(MovingMachineTest, AResumeWaitsForAReportAskedAfterThePause) {
  set("$120=100");
  fake->delayNextReportUntil('!');
  ASSERT_TRUE(fake->waitFor([&] { return fake->reportDelayed(); }));
  ASSERT_EQ(machine->startJob("Held", JobText(std::vector<std::string>{"G1X1000F3000"}), nullptr), "");
  ASSERT_TRUE(fake->waitFor([&] { return fake->speed() > 0; }));
  machine->pause();
  EXPECT_EQ(machine->resume(), "");
  // Resumed for real, or held at rest with the resume lost.
  ASSERT_TRUE(fake->waitFor([&] {
    const std::string state = fake->state();
    return job()->state == JobState::Running && fake->events().find('~') != std::string::npos &&
           (state == "Run" || state == "Hold:0");
  }));
  EXPECT_EQ(fake->state(), "Run");
  EXPECT_EQ(fake->ignoredResumes(), 0) << "a resume sent during Hold:1 is lost";
  machine->stop();
}

TEST_F(MovingMachineTest, AJobCompletesOnlyOnAReportAskedAfterItsLastAnswer) {
  // The Idle from before the job comes after the last line's "ok".
  fake->delayNextReportPastLine(fake->lineCount() + 3);
  ASSERT_TRUE(fake->waitFor([&] { return fake->reportDelayed(); }));
  ASSERT_EQ(machine->startJob("Tail", JobText(std::vector<std::string>{"G1X10F1200", "G1X20", "G1X30"}), nullptr), "");
  ASSERT_TRUE(waitJob(JobState::Completed));
  EXPECT_EQ(fake->state(), "Idle");
  EXPECT_EQ(fake->planned(), 0u);
  EXPECT_NEAR(machine->snapshot().status->mpos[0], 30, 1e-9);
}

TEST_F(MovingMachineTest, NoJobWhileARawProgramsLinesStillRun) {
  struct Sink : RawSink {
    bool offer(const std::string&) override { return true; }
    void close() override {}
  };
  auto sink = std::make_shared<Sink>();
  ASSERT_EQ(machine->joinRaw(sink), Machine::RawRole::Controller);
  machine->fromRaw(sink, Machine::RawRole::Controller, "G1X100F600\n");  // ten seconds
  ASSERT_TRUE(waitMoving());
  machine->leaveRaw(sink, Machine::RawRole::Controller);
  const std::string busy = "the laser is busy: it is still running what the raw-port program sent";
  EXPECT_EQ(machine->startError(), busy);
  EXPECT_EQ(machine->startJob("Early", JobText(std::vector<std::string>{"G0X0"}), nullptr), busy);
  machine->stop();
  ASSERT_TRUE(fake->waitFor([&] { return machine->startError().empty(); }));
  EXPECT_EQ(fake->state(), "Idle");
}

TEST_F(MovingMachineTest, ARawProgramsLinesRunOnPastAReportAskedBeforeItLeft) {
  struct Sink : RawSink {
    bool offer(const std::string&) override { return true; }
    void close() override {}
  };
  auto sink = std::make_shared<Sink>();
  // The Idle from before the program's line comes after it has gone.
  fake->delayNextReportUntil(grbl::kJogCancel);
  ASSERT_TRUE(fake->waitFor([&] { return fake->reportDelayed(); }));
  ASSERT_EQ(machine->joinRaw(sink), Machine::RawRole::Controller);
  machine->fromRaw(sink, Machine::RawRole::Controller, "G1X100F600\n");  // ten seconds
  ASSERT_TRUE(fake->waitFor([&] { return fake->speed() > 0; }));
  machine->leaveRaw(sink, Machine::RawRole::Controller);
  machine->realtime(grbl::kJogCancel);
  // Told of the head moving after the old Idle, the bridge still refuses.
  ASSERT_TRUE(fake->waitFor([&] {
    const Snapshot s = machine->snapshot();
    return !fake->reportDelayed() && s.status && s.status->state == "Run";
  }));
  EXPECT_EQ(machine->startError(), "the laser is busy: it is still running what the raw-port program sent");
  machine->stop();
  ASSERT_TRUE(fake->waitFor([&] { return machine->startError().empty(); }));
  EXPECT_EQ(fake->resetsInMotion(), 0);
}

TEST_F(MachineTest, ALaserThatStopsAnsweringSaysSoAndRecovers) {
  ASSERT_TRUE(fake->waitFor([&] { return machine->snapshot().status.has_value(); }));
  EXPECT_TRUE(machine->snapshot().answering);
  fake->setHung(true);
  // Time runs on at every look, with no report coming.
  ASSERT_TRUE(fake->waitFor([&] {
    *ahead += 500;
    return !machine->snapshot().answering;
  }));
  Snapshot s = machine->snapshot();
  EXPECT_TRUE(s.connected);
  ASSERT_TRUE(s.statusAge.has_value());
  EXPECT_GE(*s.statusAge, 3.0);
  fake->setHung(false);
  ASSERT_TRUE(fake->waitFor([&] { return machine->snapshot().answering; }));
  EXPECT_LT(*machine->snapshot().statusAge, 3.0);
}

TEST_F(MachineTest, ASettingLineFromTheConsoleIsReadBack) {
  std::vector<std::string> replies;
  ASSERT_EQ(machine->command("$32=0", &replies), "");
  ASSERT_EQ(machine->command("$110=4000", &replies), "");
  Snapshot s = machine->snapshot();
  EXPECT_EQ(s.machine.laserMode, false);
  EXPECT_EQ(s.machine.maxRate, 4000);
  EXPECT_EQ(s.settings.at(110), "4000");
}
