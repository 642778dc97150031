// The application's bridge client against the real bridge program: every
// record and route it reads, the bridge's refusals in its own words, a
// bridge that stops answering and one restarted under the client.
#include <signal.h>

#include "laser/bridge_client.h"
#include "road_fixture.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

std::vector<std::string> jobLines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("G1X" + std::to_string(i % 50) + "Y1F1000");
  return lines;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roadApp();
    dir = uniqueTempDir("orva-client");
    bridge = std::make_unique<RunningBridge>(dir);
    bridge->start();
    client = std::make_unique<BridgeClient>("127.0.0.1", bridge->port());
  }
  void TearDown() override {
    client.reset();
    bridge.reset();
    std::filesystem::remove_all(dir);
  }
  std::optional<BridgeJob> job() { return finish(client->status()).machine.job; }
  bool waitJob(BridgeJobState state) {
    return waitUntil([&] {
      auto j = job();
      return j && j->state == state;
    });
  }

  std::filesystem::path dir;
  std::unique_ptr<RunningBridge> bridge;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(ClientTest, TheStatusRecordsCarryWhatTheBridgeKnowsOfItselfAndTheLaser) {
  ASSERT_TRUE(waitUntil([&] { return finish(client->status()).machine.status.has_value(); }));
  const BridgeStatus s = finish(client->status());
  EXPECT_EQ(s.bridge.name, "Workshop");
  EXPECT_FALSE(s.bridge.version.empty());
  const BridgeMachine& m = s.machine;
  EXPECT_TRUE(m.connected);
  EXPECT_EQ(m.port, bridge->fake().port());
  EXPECT_EQ(m.baud, 115200);
  EXPECT_EQ(m.banner, "Grbl 1.1h ['$' for help]");
  EXPECT_EQ(m.controller, "none");
  EXPECT_FALSE(m.isPassthroughBusy());
  EXPECT_EQ(m.watchers, 0);
  EXPECT_FALSE(m.job);
  ASSERT_TRUE(m.machine);
  EXPECT_EQ(m.machine->bedSize(), QSizeF(400, 300));
  EXPECT_EQ(m.machine->maxPower, 1000);
  EXPECT_EQ(m.machine->laserMode, true);
  EXPECT_EQ(m.machine->homing, false);
  EXPECT_EQ(m.machine->maxRate, 6000);
  EXPECT_EQ(m.machine->acceleration, 500);
  EXPECT_EQ(m.status->state, "Idle");
  EXPECT_EQ(m.status->label(), "Idle");
  EXPECT_EQ(m.status->wpos.size(), 3u);
}

TEST_F(ClientTest, AJobGoesUpUnderItsNameAndRunsToTheEndOnTheLaser) {
  const auto lines = jobLines(40);
  const size_t before = bridge->fake().lineCount();
  const BridgeJob started = finish(client->startJob("Coaster set", lines));
  EXPECT_EQ(started.name, "Coaster set");  // the blank travelled as %20
  EXPECT_EQ(started.total, 40);
  EXPECT_TRUE(started.active());
  EXPECT_FALSE(started.endedAt);
  EXPECT_LE(std::abs(started.startedAt.secsTo(QDateTime::currentDateTime())), 60);
  ASSERT_TRUE(waitJob(BridgeJobState::completed));
  const BridgeJob done = *job();
  EXPECT_EQ(done.done, 40);
  ASSERT_TRUE(done.endedAt);
  EXPECT_GE(done.startedAt.msecsTo(*done.endedAt), 0);
  const auto got = bridge->fake().lines();
  EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<std::ptrdiff_t>(before), got.end()),
            std::vector<std::string>(lines.begin(), lines.end()));
}

TEST_F(ClientTest, PauseResumeAndStopActOnTheRunningJob) {
  bridge->fake().setAutoConsume(false);  // the job stays running
  finish(client->startJob("Slow", jobLines(200)));
  finish(client->pause());
  ASSERT_TRUE(waitJob(BridgeJobState::paused));
  finish(client->resume());
  ASSERT_TRUE(waitJob(BridgeJobState::running));
  // The bridge's own refusals reach the user in its words.
  EXPECT_EQ(failure(client->resume()), "nothing is paused");
  EXPECT_EQ(failure(client->startJob("Second", jobLines(2))), "the laser is busy: a job is running");
  EXPECT_EQ(failure(client->command("$$")), "the laser is busy: a job is running");
  // The laser still takes no lines, so the job is still running when the
  // stop reaches the bridge; the stop's reset empties the laser's buffer.
  finish(client->stop());
  ASSERT_TRUE(waitJob(BridgeJobState::stopped));
}

TEST_F(ClientTest, ConsoleCommandsGiveEveryReplyAndAnErrorLineIsARejection) {
  bridge->fake().setReply("$I", {"[VER:1.1h.20190825:]", "ok"});
  EXPECT_EQ(finish(client->command("$I")), (std::vector<std::string>{"[VER:1.1h.20190825:]", "ok"}));
  bridge->fake().setReply("G4P-1", {"error:9"});
  // The bridge names the code in words after the reply line.
  EXPECT_EQ(failure(client->command("G4P-1")),
            "The laser rejected it: error:9 (G-code is locked out during alarm or jog)");
  EXPECT_EQ(failure(client->command("")), "empty command");
}

TEST_F(ClientTest, GCodeTheBridgeCannotRunIsRefusedBeforeAnythingMoves) {
  const size_t before = bridge->fake().lineCount();
  auto refused = failure(client->startJob("Long", {"G1 X1", "G1 X" + std::string(80, '1')}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind("that G-code can't be run: ", 0), 0u) << *refused;
  EXPECT_EQ(bridge->fake().lineCount(), before);
}

// The application's thread held up longer than a status may take, right
// after asking (a long paint on a busy computer): the bridge, a program of
// its own, is no slower for it, and its answer is taken once the thread
// runs again instead of the exchange being called late.
TEST_F(ClientTest, AnExchangeIsNotCalledLateForTheTimeThisThreadWasHeldUp) {
  auto status = client->status();
  // The hold-up itself, not a wait for anything: the event loop doesn't run.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(failure(std::move(status)), std::nullopt);
}

TEST_F(ClientTest, TheSetUpRoutesAnswer) { EXPECT_EQ(failure(client->setup()), std::nullopt); }

TEST_F(ClientTest, TheSetUpGoesThroughTheBridgeAndItsRefusalsComeInItsWords) {
  const BridgeSetup before = finish(client->setup());
  // The laser's port stays listed even where the system's list lacks it.
  EXPECT_TRUE(std::any_of(before.ports.begin(), before.ports.end(),
                          [&](const BridgePort& p) { return p.name == bridge->fake().port(); }));
  EXPECT_EQ(finish(client->saveSetup(std::nullopt, 250000, std::string("  Shed  "))), std::nullopt);
  EXPECT_EQ(finish(client->status()).bridge.name, "Shed");
  const auto saved = nlohmann::json::parse(std::ifstream(dir / "config.json"));
  EXPECT_EQ(saved["baud"], 250000);
  EXPECT_EQ(saved["name"], "Shed");
  EXPECT_EQ(saved["serialPort"], bridge->fake().port());  // only what was sent changed
  struct Refusal {
    std::optional<std::string> port;
    std::optional<int> baud;
    std::optional<std::string> name;
    const char* said;
  };
  const Refusal refusals[] = {
      {std::nullopt, 12345, std::nullopt, "that baud rate isn't one the bridge uses"},
      {std::string("/dev/no-such-port"), std::nullopt, std::nullopt,
       "that isn't one of the serial ports the bridge can see"},
      {std::nullopt, std::nullopt, std::string(61, 'n'), "give the bridge a name of up to 60 characters"},
      {std::nullopt, std::nullopt, std::string("   "), "give the bridge a name of up to 60 characters"},
      {std::nullopt, std::nullopt, std::string("Tab\there"), "the bridge's name can't hold control characters"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure(client->saveSetup(r.port, r.baud, r.name)), r.said) << r.said;
  EXPECT_EQ(finish(client->status()).bridge.name, "Shed");  // nothing of them was saved
}

// The camera of a bridge whose camera is the scripted fake: none plugged in,
// then one that sends pictures.
TEST(ClientCamera, ReadsTheCameraAndItsFrames) {
  roadApp();
  const auto dir = uniqueTempDir("orva-client-camera");
  FakeCameraFolder cams(dir / "cams");
  const std::string picture = FakeCameraFolder::bedJpeg(64, 48);
  cams.writeFrame(picture);
  cams.setCameras({});
  {
    RunningBridge bridge(dir, nlohmann::json::object(), {}, cams.path());
    bridge.start();
    BridgeClient client("127.0.0.1", bridge.port());
    const std::optional<BridgeCamera> none = finish(client.camera());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->available);
    EXPECT_FALSE(none->running);
    EXPECT_EQ(none->error, "no camera found");

    cams.setCameras({{"/dev/video0", "Fake Bed Camera"}});
    const CameraFrame f = finish(client.cameraFrame(0));
    EXPECT_EQ(f.jpeg.toStdString(), picture);
    EXPECT_GE(f.frame, 1);
    const std::optional<BridgeCamera> one = finish(client.camera());
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->available);
    EXPECT_TRUE(one->running);
    EXPECT_EQ(one->name, "Fake Bed Camera");
  }
  std::filesystem::remove_all(dir);
}

// Locking the camera's focus where automatic focus settled, through the
// bridge, and the refusal of a camera that fails.
TEST(ClientCamera, LocksTheFocusWhereTheCameraSettled) {
  roadApp();
  const auto dir = uniqueTempDir("orva-client-focus");
  FakeCameraFolder cams(dir / "cams");
  cams.writeFrame(FakeCameraFolder::bedJpeg(64, 48));
  cams.setCameras({{"/dev/video0", "Fake Bed Camera"}});
  {
    RunningBridge bridge(dir, nlohmann::json::object(), {}, cams.path());
    bridge.start();
    BridgeClient client("127.0.0.1", bridge.port());
    constexpr long long kSettled = 137;  // where the fake camera's automatic focus always settles
    const BridgeCamera locked = finish(client.lockCameraFocus());
    EXPECT_TRUE(locked.running);
    EXPECT_EQ(locked.focus, kSettled);
    EXPECT_EQ(cams.focusSet(), kSettled);
    EXPECT_EQ(finish(client.camera())->focus, kSettled);
    // A camera that stops sending pictures is refused in a sentence.
    cams.setMode("fail the camera went dark");
    const auto refused = failure(client.lockCameraFocus());
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->empty());
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ClientTest, ABridgeThatStopsAnsweringTimesOutAndAnsweringAgainHeals) {
  bridge->freeze();
  EXPECT_EQ(failure(client->status()), "The bridge didn't answer in time.");
  bridge->thaw();
  EXPECT_EQ(failure(client->status()), std::nullopt);
}

TEST_F(ClientTest, ABridgeRestartedUnderTheClientIsReachedAgain) {
  EXPECT_EQ(failure(client->status()), std::nullopt);
  bridge->end();
  EXPECT_EQ(failure(client->status()),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
  bridge->start();
  EXPECT_EQ(finish(client->status()).bridge.name, "Workshop");
}

// Replies no working bridge gives, from a canned peer.
TEST(ClientReplies, ShapesStatusesAndHeadersFollowTheRules) {
  roadApp();
  CannedPeer peer;
  BridgeClient client("127.0.0.1", peer.port());
  struct Case {
    QByteArray reply;
    std::function<QCoro::Task<>(BridgeClient&)> call;
    std::optional<std::string> expected;
  };
  const std::string garbled = "The bridge sent something Orva doesn't understand. Is it up to date?";
  const Case cases[] = {
      {CannedPeer::http(200, ""), [](BridgeClient& c) { return c.stop(); }, garbled},
      {CannedPeer::http(200, ""), [](BridgeClient& c) { return c.pause(); }, garbled},
      {CannedPeer::http(200, "{\"connected\":true}"), [](BridgeClient& c) { return c.resume(); }, garbled},
      {CannedPeer::http(409, "{\"error\":\"nothing is paused\"}"), [](BridgeClient& c) { return c.resume(); },
       "nothing is paused"},
      {CannedPeer::http(502, "<html>bad gateway</html>", "text/html"),
       [](BridgeClient& c) -> QCoro::Task<> { co_await c.status(); }, "The bridge answered with HTTP 502."},
      {CannedPeer::http(200, "\xff\xfe{}"), [](BridgeClient& c) -> QCoro::Task<> { co_await c.status(); }, garbled},
      {CannedPeer::http(503, "{\"error\":\"no camera\"}"),
       [](BridgeClient& c) -> QCoro::Task<> { co_await c.camera(); }, "no camera"},
      {CannedPeer::http(404, "404 page not found", "text/plain"),
       [](BridgeClient& c) -> QCoro::Task<> {
         if (co_await c.camera()) throw std::runtime_error("a camera from a 404");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    peer.answer(c.reply);
    EXPECT_EQ(failure(c.call(client)), c.expected) << c.reply.toStdString();
  }
  // A job whose total is written with a fraction is no job record.
  peer.answer(CannedPeer::http(201,
                               "{\"name\":\"J\",\"total\":100.0,\"sent\":0,\"done\":0,\"state\":\"running\","
                               "\"startedAt\":\"2024-05-01T10:20:30Z\"}"));
  EXPECT_EQ(failure(client.startJob("My job", {"G0 X1", "G0 Y1"})), garbled);
  const QByteArray upload = peer.requests().back();
  EXPECT_TRUE(upload.startsWith("POST /api/job?name=My%20job HTTP/1.1\r\n")) << upload.toStdString();
  EXPECT_TRUE(upload.toLower().contains("\r\ncache-control: no-cache\r\n"));
  EXPECT_TRUE(upload.toLower().contains("\r\ncontent-type: text/plain\r\n"));
  EXPECT_TRUE(upload.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(peer.port()) + "\r\n"));
  EXPECT_TRUE(upload.endsWith("\r\n\r\nG0 X1\nG0 Y1\n"));
  peer.answer(CannedPeer::http(200, "{\"note\":\"Saved.\"}"));
  EXPECT_EQ(finish(client.saveSetup(std::nullopt, 115200, std::string("Shed"))), "Saved.");
  EXPECT_TRUE(peer.requests().back().endsWith("\r\n\r\n{\"baud\":115200,\"name\":\"Shed\"}"));
  peer.answer(CannedPeer::http(200, "jpegbytes", "image/jpeg", "X-Frame: 57\r\n"));
  EXPECT_EQ(finish(client.cameraFrame(41)).frame, 57);
  peer.answer(CannedPeer::http(200, "jpegbytes", "image/jpeg"));
  const CameraFrame f = finish(client.cameraFrame(41));
  EXPECT_EQ(f.frame, 42);
  EXPECT_EQ(f.jpeg, "jpegbytes");
  EXPECT_TRUE(peer.requests().back().startsWith("GET /api/camera/frame?after=41 "));
}

TEST(ClientReplies, StopGoesOutAtOnceWhileOtherRequestsHang) {
  roadApp();
  CannedPeer peer;  // answers nothing: every request hangs
  BridgeClient client("127.0.0.1", peer.port());
  std::vector<QCoro::Task<BridgeStatus>> hanging;
  for (int i = 0; i < 8; ++i) hanging.push_back(client.status());
  ASSERT_TRUE(waitUntil([&] { return peer.requests().size() >= 6; }));
  auto stop = client.stop();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const QByteArray& r : peer.requests())
          if (r.startsWith("POST /api/stop ")) return true;
        return false;
      },
      3000))
      << "stop waited behind the status reads";
  client.close();
}

TEST(ClientReplies, AClosedPortIsUnreachable) {
  roadApp();
  BridgeClient client("127.0.0.1", freeLoopbackPort());
  EXPECT_EQ(failure(client.status()),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
}

}  // namespace
