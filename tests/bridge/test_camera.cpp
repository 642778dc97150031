// The camera in process: its loop over the folder-driven fake device, the
// Huffman tables it completes frames with, and the routes of a bridge built
// without a camera layer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <nlohmann/json.hpp>

#include "bridge_rig.h"
#include "camera.h"
#include "camera_routes.h"
#include "dht_segment.h"
#include "fake_camera_folder.h"
#include "fake_camera_layer.h"
#include "setup_routes.h"
#include "test_helpers.h"

using namespace bridge;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class CameraLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = uniqueTempDir("orva-camera-loop");
    cams = std::make_unique<FakeCameraFolder>(dir / "cams");
    cams->writeFrame(FakeCameraFolder::bedJpeg(160, 120));
  }
  void TearDown() override {
    camera.reset();
    std::filesystem::remove_all(dir);
  }
  void make(CameraTiming timing = {}, Camera::SaveFn save = {}) {
    if (!save)
      save = [this](const ConfigStore::Change& change) {
        std::lock_guard lock(settingsMutex);
        change(settings);
        return saveError;
      };
    camera =
        std::make_unique<Camera>([this] { return current(); }, save, std::make_shared<FakeCameraLayer>(cams->path()),
                                 [this](const std::string& l) {
                                   logs.add(l);
                                   if (onLine) onLine(l);
                                 },
                                 timing);
  }

  // The camera's loop reads the settings while a focus change saves them.
  Config current() {
    std::lock_guard lock(settingsMutex);
    return settings;
  }

  std::filesystem::path dir;
  std::unique_ptr<FakeCameraFolder> cams;
  std::mutex settingsMutex;
  Config settings = defaultConfig();
  std::string saveError;
  LogCollector logs;
  std::function<void(const std::string&)> onLine;  // runs on the thread that logs
  std::unique_ptr<Camera> camera;
};

// The camera's idle clock, moved by the test alone. The loop reads it once
// a frame, so a second read after a move shows the loop went on past it.
class IdleClock {
 public:
  std::chrono::steady_clock::time_point now() {
    std::lock_guard lock(mutex_);
    ++reads_;
    read_.notify_all();
    return start_ + ahead_;
  }
  void move(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    ahead_ += by;
  }
  // True once the clock was read `times` more times, within 10 s.
  bool readAgain(int times) {
    std::unique_lock lock(mutex_);
    const uint64_t target = reads_ + static_cast<uint64_t>(times);
    return read_.wait_for(lock, 10s, [&] { return reads_ >= target; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable read_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds ahead_{0};
  uint64_t reads_ = 0;
};

TEST_F(CameraLoopTest, AClientAskingEvery15SecondsKeepsItOpenAndItClosesAfterLonger) {
  auto clock = std::make_shared<IdleClock>();
  CameraTiming t;
  t.idleClock = [clock] { return clock->now(); };
  std::promise<bool> runningWhenSaid;
  onLine = [&](const std::string& l) {
    if (l == "camera: closed, nobody watching") runningWhenSaid.set_value(camera->info().running);
  };
  make(t);
  uint64_t seq = 0;
  for (int poll = 1; poll <= 4; ++poll) {
    CameraFrame f = camera->frame(seq, 4s);
    ASSERT_EQ(f.error, "") << "poll " << poll;
    seq = f.seq;
    clock->move(15s);
    ASSERT_TRUE(clock->readAgain(2)) << "the camera closed 15 s after poll " << poll;
    EXPECT_TRUE(camera->info().running) << "poll " << poll;
  }
  EXPECT_EQ(cams->opens().size(), 1u);
  EXPECT_FALSE(logs.has("camera: closed"));

  // A moment more without a request closes it, and by the time that is
  // said the camera counts as closed.
  std::future<bool> said = runningWhenSaid.get_future();
  clock->move(1ms);
  ASSERT_EQ(said.wait_for(10s), std::future_status::ready) << "the camera never closed";
  EXPECT_FALSE(said.get()) << "the close was logged while the camera still counted as running";
  EXPECT_FALSE(camera->info().running);
}

// Whoever reads the opening line and asks at once finds the camera it names:
// a switch of cameras is waited for on that line.
TEST_F(CameraLoopTest, TheOpeningLineIsSaidOnceTheCameraReportsIt) {
  std::promise<CameraInfo> reportWhenSaid;
  onLine = [&](const std::string& l) {
    if (l == "camera: Fake Bed Camera on /dev/video0 at 160 × 120") reportWhenSaid.set_value(camera->info());
  };
  make();
  ASSERT_EQ(camera->frame(0, 4s).error, "");
  std::future<CameraInfo> said = reportWhenSaid.get_future();
  ASSERT_EQ(said.wait_for(0s), std::future_status::ready) << "the camera never said it opened";
  const CameraInfo report = said.get();
  EXPECT_TRUE(report.running);
  EXPECT_EQ(report.device, "/dev/video0");
  EXPECT_EQ(report.name, "Fake Bed Camera");
  EXPECT_EQ(report.width, 160);
  EXPECT_EQ(report.height, 120);
}

TEST_F(CameraLoopTest, AFailedCameraIsNotTriedAgainUntilTheHoldOffOrARestart) {
  CameraTiming t;
  t.holdOff = 1h;
  make(t);
  cams->setMode("fail no light");
  EXPECT_EQ(camera->frame(0, 4s).error, "no light");
  cams->setMode("ok");
  // At once, without another opening.
  EXPECT_EQ(camera->frame(0, 4s).error, "no light");
  EXPECT_EQ(cams->opens().size(), 1u);
  EXPECT_EQ(logs.count("camera: no light"), 1u);
  camera->restart();
  CameraFrame f = camera->frame(0, 4s);
  EXPECT_EQ(f.error, "");
  ASSERT_TRUE(f.jpeg);
  EXPECT_EQ(cams->opens().size(), 2u);
}

TEST_F(CameraLoopTest, AFrameIsNewerThanAfterAndSharedByItsReaders) {
  make();
  CameraFrame a = camera->frame(0, 4s);
  ASSERT_EQ(a.error, "");
  CameraFrame b = camera->frame(a.seq, 4s);
  ASSERT_EQ(b.error, "");
  EXPECT_GT(b.seq, a.seq);
  CameraFrame c = camera->frame(0, 4s);
  ASSERT_EQ(c.error, "");
  // A reader of the newest frame holds the very bytes stored.
  if (c.seq == b.seq) {
    EXPECT_EQ(c.jpeg.get(), b.jpeg.get());
  }
  // Beyond the newest number: the numbers of an earlier run.
  CameraFrame d = camera->frame(c.seq + 1000000, 4s);
  EXPECT_EQ(d.error, "");
  EXPECT_LE(d.seq, c.seq + 10);
}

TEST_F(CameraLoopTest, AStalledReadEndsAtTheReadLimitAndClosesTheCamera) {
  CameraTiming t;
  t.readLimit = 300ms;
  make(t);
  ASSERT_EQ(camera->frame(0, 4s).error, "");
  cams->setMode("stall");
  CameraFrame f;
  for (uint64_t seq = 0; f.error.empty();) {
    f = camera->frame(seq, 10s);
    seq = f.seq;
  }
  EXPECT_EQ(f.error, "the camera sent no picture for 0.3 seconds");
  CameraInfo info = camera->info();
  EXPECT_FALSE(info.running);
  EXPECT_EQ(info.error, f.error);
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.width, 160);
}

TEST_F(CameraLoopTest, FocusIsSetOnTheDeviceAndSaved) {
  CameraTiming t;
  t.focusSettle = 10ms;
  make(t);
  FocusResult r = camera->setFocus(false, 40);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.focus, 40);
  EXPECT_EQ(current().cameraFocus, 40);
  EXPECT_EQ(cams->focusSet(), 40);
  EXPECT_EQ(camera->info().focus, 40);
  // Locking from a fixed focus lets automatic focus find it first.
  r = camera->setFocus(true, 0);
  EXPECT_EQ(r.focus, kFakeReachedFocus);
  EXPECT_EQ(current().cameraFocus, kFakeReachedFocus);
  r = camera->setFocus(false, -9);
  EXPECT_EQ(r.focus, -1);
  EXPECT_EQ(cams->focusSet(), -1);
  EXPECT_FALSE(camera->info().focus);
  EXPECT_TRUE(logs.has("camera: focus automatic"));
}

TEST_F(CameraLoopTest, AFocusThatCantBeSavedIsStillSetAndSaysSo) {
  make();
  saveError = "disk full";
  FocusResult r = camera->setFocus(false, 12);
  EXPECT_EQ(r.focus, 12);
  EXPECT_EQ(r.error, "the focus is set but couldn't be saved: disk full");
  EXPECT_EQ(cams->focusSet(), 12);
  EXPECT_FALSE(logs.has("camera: focus"));
}

TEST_F(CameraLoopTest, WithoutAnySaveTheSnapshotCameraStillFocuses) {
  camera = std::make_unique<Camera>([this] { return current(); }, nullptr,
                                    std::make_shared<FakeCameraLayer>(cams->path()), [](const std::string&) {});
  EXPECT_EQ(camera->setFocus(false, 5).error, "");
  EXPECT_EQ(cams->focusSet(), 5);
}

TEST(CameraInfoRecord, KeysComeInTheirOrderAndEmptyOnesAreLeftOut) {
  CameraInfo full{true, "Cam", "/dev/video0", 640, 480, true, "late", 0};
  EXPECT_EQ(writeCompact(cameraInfoToJson(full)),
            "{\"available\":true,\"name\":\"Cam\",\"device\":\"/dev/video0\",\"width\":640,\"height\":480,"
            "\"running\":true,\"error\":\"late\",\"focus\":0}");
  EXPECT_EQ(writeCompact(cameraInfoToJson(CameraInfo{})), "{\"available\":false,\"running\":false}");
}

// The tables libjpeg-turbo writes into a baseline file are the typical ones.
TEST(HuffmanTables, AreTheTypicalTablesInOneSegment) {
  const std::string& dht = dhtSegment();
  ASSERT_EQ(dht.size(), 420u);
  EXPECT_EQ(dht.substr(0, 4), std::string("\xff\xc4\x01\xa2", 4));
  const std::string jpeg = FakeCameraFolder::bedJpeg(32, 32);
  std::string tables;
  for (size_t i = 2; i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i + 1]) != 0xda;) {
    size_t length =
        static_cast<size_t>(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
    if (static_cast<unsigned char>(jpeg[i + 1]) == 0xc4) tables += jpeg.substr(i + 4, length - 2);
    i += 2 + length;
  }
  EXPECT_TRUE(tables == dht.substr(4)) << "the tables differ from the encoder's";
}

TEST(HuffmanTables, AreAddedOnlyWhereMissing) {
  const std::string complete = FakeCameraFolder::bedJpeg(32, 32);
  std::string same = complete;
  EXPECT_TRUE(completeJpeg(same));
  EXPECT_EQ(same, complete);
  std::string bare = FakeCameraFolder::withoutHuffmanTables(complete);
  ASSERT_EQ(bare.find("\xff\xc4"), std::string::npos);
  EXPECT_TRUE(completeJpeg(bare));
  EXPECT_EQ(bare.find(dhtSegment()) + dhtSegment().size(), bare.find(std::string("\xff\xda", 2)));
  for (std::string junk : {std::string(), std::string("GIF89a"), std::string("\xff\xd8\xff\xe0\x00\x10", 6)}) {
    std::string kept = junk;
    EXPECT_FALSE(completeJpeg(kept));
    EXPECT_EQ(kept, junk);
  }
}

// A bridge built without a camera layer (the rig's): every camera route and
// the set-up summary carry the same reason.
TEST(NoCameraLayer, EveryRouteGivesTheBuildsReason) {
  const std::string reason = "this build of the bridge can't use a camera — it needs 64-bit Linux";
  BridgeRig rig(uniqueTempDir("orva-no-camera-layer"), FakeGrbl::Options{}, BodyPace{}, [](BridgeRig& r) {
    addSetupRoutes(r.api->router(), *r.machine, *r.store, *r.camera, [] { return std::vector<PortInfo>{}; });
  });
  ASSERT_TRUE(rig.listening);
  httplib::Client client("127.0.0.1", rig.server->port());
  EXPECT_EQ(json::parse(client.Get("/api/camera")->body),
            json({{"available", false}, {"running", false}, {"error", reason}}));
  auto frame = client.Get("/api/camera/frame");
  EXPECT_EQ(frame->status, 503);
  EXPECT_EQ(json::parse(frame->body)["error"], reason);
  auto focus = client.Post("/api/camera/focus", "{\"lock\": true}", "application/json");
  EXPECT_EQ(focus->status, 409);
  EXPECT_EQ(json::parse(focus->body)["error"], reason);
  auto stream = client.Get("/api/camera/stream");
  EXPECT_EQ(stream->status, 200);
  EXPECT_EQ(stream->body, "");
  json setup = json::parse(client.Get("/api/setup")->body);
  EXPECT_EQ(setup["cameras"], json::array());
  EXPECT_EQ(setup["cameraError"], reason);
}

}  // namespace
