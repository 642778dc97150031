// The local bridge host running the real bridge program as its child in
// front of the fake laser: start, status, restarts, a bridge left over from
// an earlier run, quitting with and without a burn, and the output pipe.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>

#include "laser/bridge_client.h"
#include "laser/bridge_host.h"
#include "laser/bridge_host_guard.h"
#include "laser/child_process.h"
#include "laser/keep_awake.h"
#include "laser_controls.h"
#include "prefs.h"
#include "road_fixture.h"
#include "shell/main_window.h"

namespace {

// Counts hold() calls into an int of the fixture, so a test can read the number after KeepAwake
// has taken ownership of this object. The int has to outlive it. release() does nothing, so the
// count never goes down: 1 means one hold so far, not that one is still in force.
struct CountingAwake : KeepAwake::System {
  int* holds;
  explicit CountingAwake(int* h) : holds(h) {}
  void hold() override { ++*holds; }
  void release() override {}
};

// Signal 0 delivers nothing and only asks whether the process can be signalled. A child that has
// ended but hasn't been reaped still counts as alive here.
bool alive(int pid) { return ::kill(pid, 0) == 0; }

// Waits, without running the event loop, until that process has ended.
bool endsWithin(int pid, int ms) {
  // A pidfd turns readable when its process ends, reaped or not, which is why this works where
  // alive() would still say true.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // With no descriptor there is nothing to wait on, so the answer is whether the process is gone
  // at this moment.
  if (fd < 0) return !alive(pid);
  pollfd p{fd, POLLIN, 0};
  // poll gives 1 once the process has ended, 0 when the time runs out and -1 on an error, so the
  // last two both count as not ended.
  const bool ended = ::poll(&p, 1, ms) == 1;
  ::close(fd);
  return ended;
}

// A stand-in for the bridge program: a shell script in that folder.
std::filesystem::path standIn(const std::filesystem::path& folder, const std::string& body) {
  const auto path = folder / "stand-in.sh";
  // The stream is a temporary and closes at the end of this statement. Linux refuses to execute a
  // file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  // A file made by ofstream has no execute permission, and without it the host couldn't start the
  // script.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Line ends are dropped, a last line without one still counts, and a file that can't be opened
// gives an empty list.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Gives each test its own folder, fake laser, settings, free port and host. Nothing is started
// here: a test calls launch() itself or through startRunning() or startBurning(), then judges the
// host by its state, its log, its files, the child's process id and what the fake laser received.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roadApp();
    ::setenv("ORVA_BRIDGE", bridgeProgram().c_str(), 1);
    ::setenv("ORVA_BRIDGE_TEST_SPEEDUP", "20", 1);
    dir = uniqueTempDir("orva-host");
    fake = std::make_unique<FakeGrbl>(dir.string());
    prefs = std::make_unique<Prefs>(dir / "settings.json");
    host = std::make_unique<BridgeHost>(dir / "data", *prefs);
    port = freeLoopbackPort();
    // Set before any launch, so a test can reach the same bridge with a BridgeClient of its own on
    // this port.
    host->usePort(port);
    host->useKeepAwake(std::make_unique<KeepAwake>(std::make_unique<CountingAwake>(&holds)));
  }
  void TearDown() override {
    // The answerers a test installed may hold references to its local variables, which are gone by
    // now.
    setDialogAnswerers({}, {});
    // The logout test has already dropped the host. Otherwise the bridge is stopped here, while
    // the fake laser and the folder it uses still exist.
    if (host) finish(host->stop());
    host.reset();
    fake.reset();
    std::filesystem::remove_all(dir);
  }
  // Only saves the settings; the bridge starts with the launch() or update() that follows.
  void plugIn() {
    HostSettings s = host->settings();
    s.usb = true;
    s.port = fake->port();
    s.baud = 115200;
    s.name = "Bench";
    s.share = false;  // loopback only in tests
    s.save(*prefs);
  }
  // The local bridge up with its laser, as the user switched it on.
  void startRunning() {
    plugIn();
    finish(host->launch());
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // and its later checks may fail as well.
    ASSERT_TRUE(waitRunning());
  }
  // A job that stays running on the local bridge: the laser takes no lines.
  void startBurning(const std::string& name) {
    startRunning();
    // Has to come before the job: a laser that takes lines could finish three short moves before
    // the test looks at the burn.
    fake->setAutoConsume(false);
    BridgeClient client("127.0.0.1", port);
    // The client ends with this function, but the job belongs to the bridge and goes on without
    // it.
    finish(client.startJob(name, {"G1X1F100", "G1X2F100", "G1X3F100"}));
  }
  // Waits for a status as well as the running state, since tests read through host->status()
  // straight afterwards.
  bool waitRunning() {
    return waitUntil([&] { return host->state() == HostState::running && host->status(); }, 20000);
  }
  // Finds part of a line in the log kept in memory. That log holds only the newest 200 lines, so
  // after a lot of output an early line may be found only in the log file.
  bool logHas(const std::string& part) {
    for (const auto& l : host->log())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir;
  std::unique_ptr<FakeGrbl> fake;
  std::unique_ptr<Prefs> prefs;
  // Declared after prefs, which it is given at construction, so it is destroyed before them.
  std::unique_ptr<BridgeHost> host;
  int port = 0;
  int holds = 0;
};

TEST_F(HostTest, StartsTheBridgeAndIsRunningOnceItAnswers) {
  plugIn();
  finish(host->launch());
  // The process has been started but hasn't answered yet; running comes only with its first
  // answer.
  EXPECT_EQ(host->state(), HostState::starting);
  EXPECT_TRUE(finish(host->whenReady()));
  ASSERT_TRUE(waitRunning());
  EXPECT_EQ(host->status()->bridge.name, "Bench");
  EXPECT_EQ(host->message(), std::nullopt);
  EXPECT_TRUE(logHas("Orva started Orva Bridge (this computer only)"));
  // This line is the bridge's own and arrives through its output pipe, so it may come later than
  // the line the host writes itself.
  ASSERT_TRUE(waitUntil([&] { return logHas("web page and job API on 127.0.0.1:" + std::to_string(port)); }));
  // The log keeps the time of day, not the date.
  for (const auto& l : host->log()) EXPECT_NE(l.substr(0, 3), "202") << l;
  struct stat st {};
  ASSERT_EQ(::stat(host->configFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold the MQTT password
  const auto config = nlohmann::json::parse(std::ifstream(host->configFile()));
  // The loopback address comes from share being off. With share on, the address is the port alone,
  // as in ":8023".
  EXPECT_EQ(config["httpAddr"], "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(config["rawAddr"], "");
  EXPECT_EQ(config["setupDone"], true);
  // Read before stop(), which removes the file. The number is needed afterwards to see that the
  // process itself has ended.
  const int pid = std::stoi(std::string(std::istreambuf_iterator<char>(std::ifstream(host->pidFile()).rdbuf()), {}));
  EXPECT_EQ(pid, host->processId());
  EXPECT_TRUE(BridgeHost::isBridge(pid));
  finish(host->stop());
  EXPECT_EQ(host->state(), HostState::off);
  EXPECT_FALSE(std::filesystem::exists(host->pidFile()));
  EXPECT_TRUE(endsWithin(pid, 10000));
  EXPECT_TRUE(logHas("Orva stopped Orva Bridge"));
  std::ifstream file(host->logFile());
  const std::string written((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(written.find("Orva started Orva Bridge"), std::string::npos);
}

TEST_F(HostTest, ABridgeThatDiesIsStartedAgainAfterItsDelay) {
  startRunning();
  const int first = *host->processId();
  ::kill(first, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return host->state() == HostState::restarting; }));
  ASSERT_TRUE(host->restartAt());
  // The time left is below the full delay by however long the wait above took to notice: seen 40
  // ms after the exit, about 960 ms remain.
  const qint64 due = QDateTime::currentDateTime().msecsTo(*host->restartAt());
  EXPECT_GT(due, 0);
  EXPECT_LE(due, 1000);  // the first delay is a second
  // 137 is 128 plus 9, the number of SIGKILL, in the way a shell reports a death by signal.
  EXPECT_TRUE(logHas("Orva Bridge stopped (exit code 137)"));
  ASSERT_TRUE(host->message());
  EXPECT_EQ(host->message()->rfind("Orva Bridge stopped", 0), 0u) << *host->message();
  // The old status is dropped with the process, so the waitRunning() below can only be satisfied
  // by an answer from the new one.
  EXPECT_FALSE(host->status());
  ASSERT_TRUE(waitRunning());
  EXPECT_NE(*host->processId(), first);
}

// next() takes how long the last run lasted. After short runs the delay doubles from 1000 ms: the
// sixth is 32000, and the seventh would be 64000 but is held at 60000. A run of 600 brings it back
// to 1000.
TEST_F(HostTest, RestartDelaysGrowToAMinuteAndStartAgainAfterALongRun) {
  RestartBackoff b;
  std::vector<int> got;
  for (int i = 0; i < 9; ++i) got.push_back(b.next(0.5));
  EXPECT_EQ(got, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(b.next(600), 1000);
}

TEST_F(HostTest, ExitsAreExplainedByTheBridgesLastLine) {
  using L = std::vector<std::string>;
  // This is how Windows words an address already in use; the port in the message is taken from the
  // line.
  EXPECT_EQ(BridgeHost::explainExit(L{"12:00:01 web page on :8023: listen tcp :8023: bind: Only one usage of each "
                                      "socket address (protocol/network address/port) is normally permitted."}),
            "Port 8023 is in use on this computer. Is another Orva Bridge running here?");
  // Here the line is kept whole, time included, while the general case below cuts the time off.
  EXPECT_EQ(
      BridgeHost::explainExit(L{"12:00:01 reading C:/data/bridge/config.json: invalid character 'x'"}),
      "Orva Bridge couldn't read its settings: 12:00:01 reading C:/data/bridge/config.json: invalid character 'x'");
  // The host's own closing line is passed over, so the reason comes from the last thing the bridge
  // said.
  EXPECT_EQ(BridgeHost::explainExit(L{"12:00:01 something else", "Orva Bridge stopped (exit code 1)"}),
            "Orva Bridge stopped: something else");
  EXPECT_EQ(BridgeHost::explainExit(L{}), "Orva Bridge stopped.");
}

TEST_F(HostTest, TheSettingsFileKeepsTheBridgesOwnKeys) {
  HostSettings s;
  s.port = "/dev/ttyUSB0";
  s.name = "Shed";
  // ordered_json keeps keys in the order they were written, so dump() checks their places too. A
  // key already in the file keeps its place and takes the new value, as name does in third
  // position; missing ones are added at the end.
  const auto kept = nlohmann::ordered_json::parse(
      BridgeHost::config(R"({"cameraDevice":"off","mqttBroker":"10.0.0.5","name":"Old"})", s, 8023));
  EXPECT_EQ(kept.dump(), R"({"cameraDevice":"off","mqttBroker":"10.0.0.5","name":"Shed","serialPort":"/dev/ttyUSB0",)"
                         R"("baud":0,"httpAddr":":8023","rawAddr":"","setupDone":true})");
  // Text that can't be parsed counts as no file: the result has only the keys Orva writes.
  const auto fresh = nlohmann::ordered_json::parse(BridgeHost::config("not json", s, 8023));
  EXPECT_EQ(fresh.dump(), R"({"serialPort":"/dev/ttyUSB0","baud":0,"httpAddr":":8023","rawAddr":"","name":"Shed",)"
                          R"("setupDone":true})");
}

TEST_F(HostTest, ALeftOverBridgeHasItsJobStoppedAndIsEnded) {
  std::filesystem::path leftDir = dir / "left";
  std::filesystem::create_directories(leftDir);
  RunningBridge orphan(leftDir);
  orphan.start();
  orphan.fake().setAutoConsume(false);
  BridgeClient client("127.0.0.1", orphan.port());
  finish(client.startJob("Left burning", {"G1X1F100", "G1X2F100", "G1X3F100"}));
  std::filesystem::create_directories(host->folder());
  // The blank and the line end are deliberate: the number has to be read in spite of white space
  // around it.
  std::ofstream(host->pidFile()) << " " << orphan.process().pid() << "\n";
  // The host can hold the laser through the bridge's API only if it knows the port the left-over
  // bridge listens on.
  host->usePort(orphan.port());
  // usb is off here, so launch() clears up the old bridge and starts none of its own.
  finish(host->launch());
  // "!" is Grbl's feed hold.
  EXPECT_NE(orphan.fake().events().find('!'), std::string::npos) << orphan.fake().events();  // held first
  EXPECT_TRUE(orphan.process().waitExit().has_value());
  EXPECT_FALSE(std::filesystem::exists(host->pidFile()));
}

TEST_F(HostTest, AProcessIdThatIsNotTheBridgeIsLeftAlone) {
  std::filesystem::create_directories(host->folder());
  // A number left in the file may by now belong to another program. The test's own id is such a
  // case: if the host ended it, the whole test run would go with it.
  std::ofstream(host->pidFile()) << ::getpid();
  EXPECT_FALSE(BridgeHost::isBridge(::getpid()));
  finish(host->launch());
  EXPECT_TRUE(alive(::getpid()));
  EXPECT_FALSE(std::filesystem::exists(host->pidFile()));
  EXPECT_EQ(host->state(), HostState::off);  // usb is off
}

TEST_F(HostTest, QuittingDuringALocalBurnAsksAndCancelKeepsTheBurn) {
  startBurning("Sign");
  QWidget context;
  BridgeHostGuard guard(*host, &context);
  int asked = 0;
  // The answerer below holds this by reference, so changing it later changes the next answer
  // without installing another.
  bool answer = false;
  setDialogAnswerers(
      [&](const QString& title, const QString& message) {
        ++asked;
        EXPECT_EQ(title, "Stop the burn and quit?");
        EXPECT_EQ(message,
                  "A job is running on the laser plugged into this computer. Quitting Orva stops it where it is.");
        return answer;
      },
      {});
  EXPECT_FALSE(finish(guard.allowExit()));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(host->jobActive());
  EXPECT_EQ(host->state(), HostState::running);
  // Exactly one: the hold is taken once for the burn, not again with each status.
  EXPECT_EQ(holds, 1);  // kept awake while the local bridge burns
  // Taken before the second allowExit(), which stops the bridge.
  const int pid = *host->processId();
  answer = true;
  EXPECT_TRUE(finish(guard.allowExit()));
  EXPECT_EQ(asked, 2);
  EXPECT_NE(fake->events().find('!'), std::string::npos);  // stopped through the API first
  EXPECT_EQ(host->state(), HostState::off);
  EXPECT_TRUE(endsWithin(pid, 10000));
}

// The whole quit as a user makes it: the window's close, the real dialog
// and its buttons. Cancel keeps the burn and the window, and the next close
// asks again; "Stop and Quit" stops the burn and the window goes.
TEST_F(HostTest, ClosingTheWindowDuringALocalBurnAsksEveryTimeAndStopAndQuitStopsAndCloses) {
  startBurning("Sign");
  // Otherwise Qt would ask the application to quit when this window goes, and the tests after it
  // share that application.
  QApplication::setQuitOnLastWindowClosed(false);
  MainWindow window("Orva", QPoint(10, 10), QSize(900, 600));
  auto* content = new QWidget;
  window.host(content);
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  new BridgeHostGuard(*host, content);
  setDialogAnswerers({}, {});  // a real dialog, answered with its buttons
  const int pid = *host->processId();
  // Only a visible box counts, as one already answered may stay among the window's children until
  // it is deleted. The QPointer turns null at that moment, which the test waits for below.
  auto openBox = [&]() -> QPointer<QMessageBox> {
    const auto boxes = window.findChildren<QMessageBox*>();
    for (QMessageBox* b : boxes)
      if (b->isVisible()) return b;
    return nullptr;
  };
  // The label has to match exactly. If no button has it, nothing is clicked and the wait that
  // follows fails.
  auto answer = [](QMessageBox* box, const QString& label) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == label) b->click();
  };

  QSignalSpy refused(&window, &MainWindow::closeRefused);
  // close() returns false at once because the question is still open; the outcome comes later, as
  // closeRefused or as the window going away.
  EXPECT_FALSE(window.close());
  ASSERT_TRUE(waitUntil([&] { return openBox() != nullptr; }));
  QPointer<QMessageBox> box = openBox();
  EXPECT_EQ(box->windowTitle(), "Stop the burn and quit?");
  answer(box, "Cancel");
  ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !box; }));
  EXPECT_TRUE(window.isVisible());
  // Asks the bridge afresh, so jobActive() below speaks of the time after Cancel and not of an
  // earlier status.
  finish(host->poll());
  EXPECT_TRUE(host->jobActive());

  EXPECT_FALSE(window.close());
  ASSERT_TRUE(waitUntil([&] { return openBox() != nullptr; })) << "the second close must ask again";
  answer(openBox(), "Stop and Quit");
  // The test doesn't close the window again: after the answer the window goes by itself once the
  // bridge has been stopped.
  ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }, 30000));
  EXPECT_NE(fake->events().find('!'), std::string::npos);  // stopped through the API first
  EXPECT_EQ(host->state(), HostState::off);
  EXPECT_TRUE(endsWithin(pid, 10000));
}

TEST_F(HostTest, QuittingWithoutABurnStopsTheBridgeWithoutAsking) {
  startRunning();
  QWidget context;
  BridgeHostGuard guard(*host, &context);
  setDialogAnswerers(
      [](const QString&, const QString&) {
        // Marks the test failed but lets it run on, so the guard still gets an answer and the exit
        // can finish.
        ADD_FAILURE() << "asked without a burn";
        return false;
      },
      {});
  const int pid = *host->processId();
  EXPECT_TRUE(finish(guard.allowExit()));
  EXPECT_EQ(host->state(), HostState::off);
  EXPECT_TRUE(endsWithin(pid, 10000));
}

TEST_F(HostTest, ALogoutLeavesTheBurnRunningAndLetsTheProgramGo) {
  startBurning("Night job");
  // A client of the test's own, since the host is gone by the time the burn is checked.
  BridgeClient client("127.0.0.1", port);
  QWidget context;
  BridgeHostGuard guard(*host, &context);
  setDialogAnswerers(
      [](const QString&, const QString&) {
        ADD_FAILURE() << "a dialog would hold up the logout";
        return false;
      },
      {});
  const int pid = *host->processId();
  // Has to come before allowExit(), which then agrees without asking and leaves the bridge and its
  // job alone.
  guard.sessionEnding();
  EXPECT_TRUE(finish(guard.allowExit()));
  host.reset();  // the application goes
  EXPECT_TRUE(alive(pid));
  // The stronger of the two checks: an ended child that nobody has reaped would pass alive(), but
  // it couldn't answer.
  EXPECT_EQ(finish(client.status()).machine.job->state, BridgeJobState::running);
  ::kill(pid, SIGKILL);
  // With the host gone, TearDown stops nothing, so the test waits here for the process to end
  // before the folder is removed.
  endsWithin(pid, 10000);
}

TEST_F(HostTest, ChangesThatWouldDisturbABurnAreRefused) {
  startBurning("Sign");
  // The job was started by another client, so the host learns of it by asking the bridge.
  finish(host->poll());
  ASSERT_TRUE(host->jobActive());
  HostSettings s = host->settings();
  s.share = true;
  EXPECT_EQ(finish(host->update(s)), "That can change once the burn finishes.");
  // A refused change isn't saved either: the settings still read as before.
  EXPECT_FALSE(host->settings().share);
  s = host->settings();
  s.usb = false;
  EXPECT_EQ(finish(host->update(s)), "That can change once the burn finishes.");
  EXPECT_TRUE(host->settings().usb);
  EXPECT_EQ(finish(host->update(host->settings())), std::nullopt);  // nothing differs
  // A new name alone goes through: the running bridge takes it through its
  // set-up route, with no restart that would end the burn.
  const int pid = *host->processId();
  s = host->settings();
  s.name = "Renamed";
  EXPECT_EQ(finish(host->update(s)), std::nullopt);
  EXPECT_EQ(host->settings().name, "Renamed");
  EXPECT_EQ(host->processId(), pid);
  finish(host->poll());
  EXPECT_TRUE(host->jobActive());
}

TEST(ChildOutput, AChildThatWritesALotNeverWaitsForTheUIThread) {
  roadApp();
  ChildProcess child;
  std::vector<QString> lines;
  std::optional<int> code;
  // Connected before start(), so that no line and no exit can be missed.
  QObject::connect(&child, &ChildProcess::line, [&](const QString& l) { lines.push_back(l); });
  QObject::connect(&child, &ChildProcess::exited, [&](int c) { code = c; });
  // Far more than a pipe holds, while this thread runs no events at all.
  child.start("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\000' x | fold -w 100; echo; echo last; exit 3"},
              "/");
  // This wait runs no events, so the child can end only if its output is read somewhere other than
  // this thread's event loop. A pipe holds 64 KiB by default on Linux, far less than the 3,000,000
  // bytes written.
  EXPECT_TRUE(endsWithin(child.pid(), 20000)) << "the child blocked on its full pipe";
  ASSERT_TRUE(waitUntil([&] { return code.has_value(); }));
  EXPECT_EQ(*code, 3);
  // 3,000,000 characters folded at 100 make 30,000 lines. fold leaves the last of them without a
  // line end, which the bare echo supplies, and "last" is one more.
  ASSERT_EQ(lines.size(), 30001u);
  EXPECT_EQ(lines.front(), QString(100, 'x'));
  EXPECT_EQ(lines.back(), "last");
}

}  // namespace

namespace {

TEST_F(HostTest, WithoutTheProgramTheHostIsMissingUntilAChangeFindsIt) {
  ::unsetenv("ORVA_BRIDGE");
  const auto folder = dir / "app";
  std::filesystem::create_directories(folder);
  // Points the search at an empty folder, so a bridge program lying beside the test program can't
  // be found instead.
  host->useProgramFolder(folder);
  plugIn();
  finish(host->launch());
  EXPECT_EQ(host->state(), HostState::missing);
  EXPECT_EQ(host->message(), "This copy of Orva doesn't include Orva Bridge.");
  EXPECT_FALSE(host->hasProcess());
  EXPECT_FALSE(host->restartAt());  // nothing to try again by itself
  // Nothing is written for a bridge that can't be started.
  EXPECT_FALSE(std::filesystem::exists(host->configFile()));
  // Put beside the app, the program is found by the next change.
  std::filesystem::create_symlink(bridgeProgram(), folder / "orva-bridge");
  HostSettings s = host->settings();
  s.name = "Found";
  EXPECT_EQ(finish(host->update(s)), std::nullopt);
  EXPECT_EQ(host->state(), HostState::starting);
  ASSERT_TRUE(waitRunning());
  EXPECT_EQ(host->message(), std::nullopt);
  EXPECT_EQ(host->status()->bridge.name, "Found");
}

// The places are filled from the last in order to the first, so each check shows that a new find
// wins over those already there: Helpers, then lib, then the program's own folder, where only a
// directory is tried, and finally ORVA_BRIDGE.
TEST_F(HostTest, TheProgramIsLookedForInItsFourPlacesInOrder) {
  const auto app = dir / "app" / "bin";
  std::filesystem::create_directories(app / "lib");
  std::filesystem::create_directories(dir / "app" / "Helpers");
  // These files have no execute permission, so the search goes by there being a file, not by
  // whether it can be run.
  const auto put = [](const std::filesystem::path& p) { std::ofstream(p) << "#!/bin/sh\n"; };
  const auto named = dir / "named-bridge";
  ::unsetenv("ORVA_BRIDGE");
  EXPECT_EQ(BridgeHost::findBinary(app), std::nullopt);
  put(app / ".." / "Helpers" / "orva-bridge");
  // Paths are compared as written, so the ".." has to be in the result as well.
  EXPECT_EQ(BridgeHost::findBinary(app), app / ".." / "Helpers" / "orva-bridge");
  put(app / "lib" / "orva-bridge");
  EXPECT_EQ(BridgeHost::findBinary(app), app / "lib" / "orva-bridge");
  std::filesystem::create_directories(app / "orva-bridge");  // a folder is no program
  EXPECT_EQ(BridgeHost::findBinary(app), app / "lib" / "orva-bridge");
  ::setenv("ORVA_BRIDGE", "", 1);  // set but empty: the folders still count
  EXPECT_EQ(BridgeHost::findBinary(app), app / "lib" / "orva-bridge");
  put(named);
  ::setenv("ORVA_BRIDGE", named.c_str(), 1);
  EXPECT_EQ(BridgeHost::findBinary(app), named);
}

TEST_F(HostTest, WhenReadyGivesUpOnABridgeThatNeverAnswers) {
  EXPECT_FALSE(finish(host->whenReady()));  // not wanted: at once
  ::setenv("ORVA_BRIDGE", standIn(dir, "exec tail -f /dev/null\n").c_str(), 1);
  // Shortens the wait so the test needn't sit through the normal one.
  host->useReadyWait(std::chrono::milliseconds(300));
  plugIn();
  finish(host->launch());
  ASSERT_EQ(host->state(), HostState::starting);
  EXPECT_FALSE(finish(host->whenReady()));
  EXPECT_EQ(host->state(), HostState::starting);  // still waiting for its first answer
  EXPECT_TRUE(host->hasProcess());
}

TEST_F(HostTest, TheLogKeepsTheNewestLinesAndTheFileKeepsEveryLineAsItCame) {
  // 250 numbered lines, lines that say nothing, a carriage return, bytes
  // that are no UTF-8, one line on the error stream and a last line without
  // a line end.
  ::setenv("ORVA_BRIDGE",
           standIn(dir,
                   "i=1; while [ $i -le 250 ]; do echo \"2024/05/01 12:00:01 line $i\"; i=$((i+1)); done\n"
                   "echo; echo '   '; echo '2024/05/01 '; echo '2024/05/01'; echo '2024/05/01 12:00:02'\n"
                   "printf 'with a carriage return\\r\\n'\n"
                   "printf 'broken \\377\\376 bytes\\n'\n"
                   "echo '2024/05/01 12:00:03 on the error stream' >&2\n"
                   "printf 'no line end'\n"
                   "exit 3\n")
               .c_str(),
           1);
  plugIn();
  finish(host->launch());
  ASSERT_TRUE(waitUntil([&] { return logHas("Orva Bridge stopped (exit code 3)"); }));
  // A restart would run the script again and add its lines a second time. The process has already
  // ended, so this stop writes no line of its own.
  finish(host->stop());  // before its restart
  const std::string errorLine = "12:00:03 on the error stream";
  std::vector<std::string> shown;  // what came through one pipe, in order
  // The error stream has a pipe of its own, so where its line falls among the others isn't fixed.
  // It is taken out here and looked for separately.
  for (const auto& l : host->log())
    if (l != errorLine) shown.push_back(l);
  std::vector<std::string> expected;
  for (int i = 1; i <= 250; ++i) expected.push_back("12:00:01 line " + std::to_string(i));
  // The carriage return is gone, each of the two bad bytes has become U+FFFD, and the unfinished
  // line was still delivered when the output ended.
  const std::vector<std::string> last = {"with a carriage return", "broken \xEF\xBF\xBD\xEF\xBF\xBD bytes",
                                         "no line end", "Orva Bridge stopped (exit code 3)"};
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_EQ(host->log().size(), 200u);
  EXPECT_TRUE(logHas(errorLine));
  // The log's 200 lines less the one from the error stream.
  ASSERT_EQ(shown.size(), 199u);
  EXPECT_EQ(shown, std::vector<std::string>(expected.end() - 199, expected.end()));
  // The file has every line with its date; those that say nothing are left
  // out of it too.
  std::vector<std::string> written;
  bool errorWritten = false;
  for (const auto& l : fileLines(host->logFile())) {
    if (l == "2024/05/01 " + errorLine) errorWritten = true;
    else written.push_back(l);
  }
  EXPECT_TRUE(errorWritten);
  // The host's own first line is still in the file, though the log in memory has lost it. The
  // host's lines have no date; the bridge's keep theirs.
  std::vector<std::string> everyLine = {"Orva started Orva Bridge (this computer only)"};
  for (int i = 1; i <= 250; ++i) everyLine.push_back("2024/05/01 12:00:01 line " + std::to_string(i));
  everyLine.insert(everyLine.end(), last.begin(), last.end());
  EXPECT_EQ(written, everyLine);
}

TEST_F(HostTest, TheRunningBridgeTakesAChangeAndRefusesOneDuringABurn) {
  startRunning();
  const int pid = *host->processId();
  HostSettings s = host->settings();
  s.name = "Workbench";
  s.baud = 250000;
  EXPECT_EQ(finish(host->update(s)), std::nullopt);
  EXPECT_EQ(host->processId(), pid);  // taken by the running bridge, no restart
  // The test doesn't poll here: by the time update() finishes, the host's status already has the
  // new name.
  EXPECT_EQ(host->status()->bridge.name, "Workbench");
  BridgeClient client("127.0.0.1", port);
  const auto setup = nlohmann::json::parse(std::ifstream(host->configFile()));
  EXPECT_EQ(setup["baud"], 250000);  // the bridge saved it in its own file
  EXPECT_EQ(setup["name"], "Workbench");

  fake->setAutoConsume(false);
  finish(client.startJob("Sign", {"G1X1F100", "G1X2F100", "G1X3F100"}));
  finish(host->poll());
  ASSERT_TRUE(host->jobActive());
  s = host->settings();
  s.name = "Tab\tname";
  // The bridge refuses this name itself, and update() hands its words back unchanged.
  EXPECT_EQ(finish(host->update(s)), "the bridge's name can't hold control characters");
  EXPECT_EQ(host->processId(), pid);  // a restart would have ended the burn
  EXPECT_EQ(finish(client.status()).machine.job->state, BridgeJobState::running);
  EXPECT_EQ(finish(client.status()).bridge.name, "Workbench");
}

}  // namespace
