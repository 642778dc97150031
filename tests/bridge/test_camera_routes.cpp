// The camera routes of the real bridge program, its camera the fake device
// that a folder scripts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>

#include <thread>

#include "camera_fixture.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A client of the picture stream on a socket of its own: the reply's head,
// then each part's body as it arrives.
class StreamClient {
 public:
  explicit StreamClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string request = "GET /api/camera/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connected_ = connected_ && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  }
  ~StreamClient() { ::close(fd_); }

  // The head of the reply, up to its blank line.
  std::string head() {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return {};
    std::string h = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    return h;
  }
  // The next part's JPEG; empty when the stream ended or broke its format.
  std::string part() {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return {};
    const std::string partHead = buffer_.substr(0, end);
    const std::string start = "--orvaframe\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    if (partHead.rfind(start, 0) != 0) return {};
    const size_t length = std::stoul(partHead.substr(start.size()));
    while (buffer_.size() < end + 4 + length + 2)
      if (!more()) return {};
    std::string jpeg = buffer_.substr(end + 4, length);
    if (buffer_.substr(end + 4 + length, 2) != "\r\n") return {};
    buffer_.erase(0, end + 4 + length + 2);
    return jpeg;
  }
  bool connected() const { return connected_; }

 private:
  bool more() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

const std::string kOff = "the camera is turned off in the bridge's settings";

TEST_F(CameraProgramTest, ReportsTheCameraBeforeAndAfterItOpens) {
  ASSERT_TRUE(start());
  // Found but never opened: no size yet.
  auto r = client->Get("/api/camera");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->body,
            "{\"available\":true,\"name\":\"Fake Bed Camera\",\"device\":\"/dev/video0\",\"running\":false}\n");
  ASSERT_EQ(getFrame()->status, 200);
  EXPECT_EQ(client->Get("/api/camera")->body,
            "{\"available\":true,\"name\":\"Fake Bed Camera\",\"device\":\"/dev/video0\",\"width\":320,\"height\":240,"
            "\"running\":true}\n");
  EXPECT_TRUE(bridge->waitLog("camera: Fake Bed Camera on /dev/video0 at 320 × 240"));
}

TEST_F(CameraProgramTest, HandsOutTheNewestFrameAndOnlyNewerOnesAfterASeq) {
  ASSERT_TRUE(start());
  auto first = getFrame();
  ASSERT_TRUE(first) << httplib::to_string(first.error()) << log();
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(first->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(first->body, frame);
  const uint64_t seq = seqOf(first);
  EXPECT_GE(seq, 1u);
  // A client that has this frame waits for the next one.
  auto next = getFrame(std::to_string(seq));
  ASSERT_EQ(next->status, 200);
  EXPECT_GT(seqOf(next), seq);
  // A client a few numbers ahead waits until the camera got there: the
  // camera tools ask so, to be sure of a picture taken after they asked.
  auto ahead = getFrame(std::to_string(seq + 4));
  ASSERT_EQ(ahead->status, 200);
  EXPECT_GT(seqOf(ahead), seq + 4);
  // What a client can't read counts as 0, and so does a number from before
  // the bridge restarted: both get a frame at once.
  for (const std::string after : {"abc", "-1", "", "99999999999999999999", "18446744073709551615", "1000000"}) {
    auto r = getFrame(after);
    ASSERT_TRUE(r) << after;
    EXPECT_EQ(r->status, 200) << after << ": " << r->body;
    EXPECT_EQ(r->body, frame) << after;
  }
}

TEST_F(CameraProgramTest, AFrameWithoutHuffmanTablesComesOutAsACompleteJpeg) {
  cams->writeFrame(FakeCameraFolder::bedJpeg(320, 240, false));
  ASSERT_TRUE(start());
  auto r = getFrame();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  std::vector<unsigned char> got, expected;
  int w = 0, h = 0, ew = 0, eh = 0;
  ASSERT_TRUE(FakeCameraFolder::decode(r->body, got, w, h));
  ASSERT_TRUE(FakeCameraFolder::decode(frame, expected, ew, eh));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(got == expected) << "the typical tables decode to the very picture encoded with them";
}

TEST_F(CameraProgramTest, FocusIsSetSavedAndReported) {
  ASSERT_TRUE(start());
  struct Case {
    json body;
    int64_t saved;
    const char* reported;  // "focus" in the reply, null when absent
  } cases[] = {
      {{{"focus", -5}}, -1, nullptr},
      {{{"focus", 0}}, 0, "0"},
      {{{"focus", 250}, {"lock", false}}, 250, "250"},
      // Locked where automatic focus settles, whatever number came with it.
      {{{"lock", true}, {"focus", 3}}, 137, "137"},
  };
  for (const auto& c : cases) {
    auto r = client->Post("/api/camera/focus", c.body.dump(), "application/json");
    ASSERT_TRUE(r) << c.body;
    ASSERT_EQ(r->status, 200) << c.body << ": " << r->body;
    json reply = json::parse(r->body);
    if (c.reported) EXPECT_EQ(reply["focus"].dump(), c.reported) << c.body;
    else EXPECT_FALSE(reply.contains("focus")) << c.body;
    EXPECT_EQ(reply["running"], true);
    EXPECT_EQ(settingsFile()["cameraFocus"], c.saved) << c.body;
    EXPECT_EQ(cams->focusSet(), c.saved) << c.body;
  }
  EXPECT_TRUE(bridge->waitLog("camera: focus automatic"));
  EXPECT_TRUE(bridge->waitLog("camera: focus 137"));
  // The next opening asks the camera for the saved focus.
  EXPECT_EQ(cams->opens().front(), "/dev/video0 320 240 -1");
}

TEST_F(CameraProgramTest, AFocusRequestWithoutLockOrFocusIsRefused) {
  ASSERT_TRUE(start());
  for (const std::string body :
       {"{\"lock\": false}", "{}", "not json", "{\"focus\": null}", "{\"lock\": \"yes\"}", "[1]", ""}) {
    auto r = client->Post("/api/camera/focus", body, "application/json");
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_EQ(r->body, "{\"error\":\"send {\\\"lock\\\": true} or {\\\"focus\\\": N}\"}\n") << body;
  }
  EXPECT_TRUE(cams->opens().empty()) << "a refused request never opens the camera";
}

TEST_F(CameraProgramTest, ATurnedOffCameraSaysSoEverywhereAndLogsNothing) {
  ASSERT_TRUE(start({{"cameraDevice", "off"}}));
  EXPECT_EQ(info(), json({{"available", false}, {"running", false}, {"error", kOff}}));
  auto frameReply = getFrame();
  EXPECT_EQ(frameReply->status, 503);
  EXPECT_EQ(json::parse(frameReply->body), json({{"error", kOff}}));
  auto focus = client->Post("/api/camera/focus", "{\"focus\": 3}", "application/json");
  EXPECT_EQ(focus->status, 409);
  EXPECT_EQ(json::parse(focus->body), json({{"error", kOff}}));
  auto stream = client->Get("/api/camera/stream");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 200);
  EXPECT_EQ(stream->body, "");
  EXPECT_EQ(stream->get_header_value("Content-Type"), "multipart/x-mixed-replace; boundary=orvaframe");
  EXPECT_EQ(logged("camera: "), 0u) << log();
  EXPECT_TRUE(cams->opens().empty());
}

TEST_F(CameraProgramTest, WithoutACameraTheRoutesSaySoAndSetUpListsNone) {
  cams->setCameras({});
  ASSERT_TRUE(start());
  EXPECT_EQ(info(), json({{"available", false}, {"running", false}, {"error", "no camera found"}}));
  auto r = getFrame();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(json::parse(r->body)["error"], "no camera found");
  json setup = json::parse(client->Get("/api/setup")->body);
  EXPECT_EQ(setup["cameras"], json::array());
  EXPECT_FALSE(setup.contains("cameraError"));
}

TEST_F(CameraProgramTest, SetUpListsTheCamerasAndAcceptsOnlyThose) {
  cams->setCameras({{"/dev/video0", "Bed"}, {"/dev/video4", "Spare"}});
  ASSERT_TRUE(start());
  json setup = json::parse(client->Get("/api/setup")->body);
  EXPECT_EQ(setup["cameras"], json::array({{{"name", "Bed"}, {"device", "/dev/video0"}},
                                           {{"name", "Spare"}, {"device", "/dev/video4"}}}));
  auto refused = client->Post("/api/setup", "{\"cameraDevice\": \"/dev/video9\"}", "application/json");
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body)["error"], "that isn't one of the cameras the bridge can see");
  // A viewer keeps the first camera running while the second is chosen.
  StreamClient viewer(port);
  ASSERT_NE(viewer.head(), "");
  ASSERT_NE(viewer.part(), "");
  auto chosen = client->Post("/api/setup", "{\"cameraDevice\": \"/dev/video4\"}", "application/json");
  EXPECT_EQ(chosen->status, 200);
  EXPECT_EQ(settingsFile()["cameraDevice"], "/dev/video4");
  ASSERT_TRUE(bridge->waitLog("camera: closed, switching to the camera in the settings")) << log();
  ASSERT_TRUE(bridge->waitLog("camera: Spare on /dev/video4 at 320 × 240")) << log();
  // The viewer's stream goes on with the new camera.
  EXPECT_NE(viewer.part(), "");
  EXPECT_EQ(info()["device"], "/dev/video4");
}

// A stalled camera and a failing one: the request gets the failure, the log
// says it once, and a set-up that names the camera tries again at once.
TEST_F(CameraProgramTest, AStalledOrFailingCameraFailsTheRequestUntilRestarted) {
  struct Case {
    std::string mode;
    std::string error;
  } cases[] = {
      {"stall", "the camera sent no picture for 0.25 seconds"},
      {"fail the sensor gave up", "the sensor gave up"},
      {"gone", "/dev/video0 stopped sending pictures (unplugged?)"},
  };
  ASSERT_TRUE(start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto running = getFrame();
    ASSERT_EQ(running->status, 200);
    cams->setMode(c.mode);
    // The running camera fails within the request's wait; a frame read
    // before the change may still come first.
    std::string error;
    for (uint64_t seq = seqOf(running); error.empty();) {
      auto r = getFrame(std::to_string(seq));
      ASSERT_TRUE(r);
      if (r->status == 503) error = json::parse(r->body)["error"];
      else seq = seqOf(r);
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bridge->waitLog("camera: " + c.error));
    json report = info();
    EXPECT_EQ(report["running"], false);
    if (c.mode != "gone") {
      EXPECT_EQ(report["error"], c.error);
    }
    cams->setMode("ok");
    ASSERT_EQ(client->Post("/api/setup", "{\"cameraDevice\": \"\"}", "application/json")->status, 200);
    auto again = getFrame();
    EXPECT_EQ(again->status, 200) << again->body;
  }
}

// Two viewers at once: each gets whole parts of newer and newer frames, none
// twice, and no more parts than one per 100 ms of the time they watched.
TEST_F(CameraProgramTest, TheStreamPacesEachViewerAndNeverRepeatsAFrame) {
  cams->stampFrames();
  cams->setFps(60);
  ASSERT_TRUE(start());
  constexpr int kParts = 8;
  struct Viewer {
    std::string head;
    std::vector<uint64_t> frames;
    bool whole = true;
    std::chrono::steady_clock::duration watched{};
  } viewers[2];
  std::vector<std::thread> threads;
  for (Viewer& v : viewers)
    threads.emplace_back([&v, this] {
      const auto began = std::chrono::steady_clock::now();
      StreamClient stream(port);
      v.head = stream.head();
      for (int i = 0; i < kParts; ++i) {
        std::string jpeg = stream.part();
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        v.whole = v.whole && FakeCameraFolder::decode(jpeg, rgb, w, h) && w == 320 && h == 240;
        v.frames.push_back(FakeCameraFolder::frameNumber(jpeg));
      }
      v.watched = std::chrono::steady_clock::now() - began;
    });
  for (auto& t : threads) t.join();
  for (const Viewer& v : viewers) {
    EXPECT_EQ(v.head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(v.head.find("Content-Type: multipart/x-mixed-replace; boundary=orvaframe\r\n"), std::string::npos)
        << v.head;
    EXPECT_NE(v.head.find("Cache-Control: no-store\r\n"), std::string::npos) << v.head;
    EXPECT_TRUE(v.whole);
    ASSERT_EQ(v.frames.size(), size_t(kParts));
    EXPECT_GT(v.frames.front(), 0u);
    for (size_t i = 1; i < v.frames.size(); ++i) EXPECT_GT(v.frames[i], v.frames[i - 1]) << "part " << i;
    // At 60 frames a second, an unpaced stream would send kParts parts in
    // about 130 ms; paced, they take at least 700 ms of the viewer's time.
    EXPECT_GE(v.watched, std::chrono::milliseconds(100) * (kParts - 1));
  }
}

TEST_F(CameraProgramTest, ClosesWhenNobodyHasAskedForAWhile) {
  ASSERT_TRUE(start());
  ASSERT_EQ(getFrame()->status, 200);
  ASSERT_TRUE(bridge->waitLog("camera: closed, nobody watching")) << log();
  EXPECT_EQ(info()["running"], false);
  // And opens again for the next request.
  ASSERT_EQ(getFrame()->status, 200);
  EXPECT_EQ(cams->opens().size(), 2u);
}

}  // namespace

namespace {

// The -snapshot mode: one picture to a file, the settings only read.
TEST_F(CameraProgramTest, SnapshotSavesOnePictureAndTouchesNoSettings) {
  const auto picture = dir / "bed.jpg";
  std::ofstream(picture) << "an older picture";
  ::chmod(picture.c_str(), 0600);
  BridgeProcess run({"-snapshot", picture.string(), "-config", configPath().string()}, 20, {}, {cams->environment()},
                    fakeCameraBridgeProgram());
  ASSERT_EQ(run.waitExit(), 0);
  std::ifstream in(picture, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, frame);
  struct stat st {};
  ASSERT_EQ(::stat(picture.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(run.has("saved " + picture.string() + ": Fake Bed Camera, 320 × 240, " + std::to_string(frame.size()) +
                      " bytes"));
  EXPECT_FALSE(std::filesystem::exists(configPath())) << "the settings file was created";
}

TEST_F(CameraProgramTest, SnapshotWithoutAPictureSaysWhyAndFails) {
  struct Case {
    std::function<void()> arrange;
    std::string line;
  } cases[] = {
      {[&] { cams->setCameras({}); }, "no picture: no camera found"},
      {[&] {
         cams->setCameras({{"/dev/video0", "Bed"}});
         cams->setMode("fail lens cap on");
       },
       "no picture: lens cap on"},
      {[&] {
         std::ofstream(configPath()) << json{{"cameraDevice", "off"}}.dump();
       },
       "no picture: " + kOff},
  };
  const auto picture = dir / "bed.jpg";
  for (const auto& c : cases) {
    c.arrange();
    BridgeProcess run({"-snapshot", picture.string(), "-config", configPath().string()}, 20, {}, {cams->environment()},
                      fakeCameraBridgeProgram());
    EXPECT_EQ(run.waitExit(), 1) << c.line;
    EXPECT_TRUE(run.has(c.line)) << c.line;
    EXPECT_FALSE(std::filesystem::exists(picture)) << c.line;
  }
  // Only the last case wrote a settings file, and the mode left it alone.
  EXPECT_EQ(settingsFile(), json({{"cameraDevice", "off"}}));
}

}  // namespace
