/*
 * Sets up one test's surroundings in a temporary folder: a fake laser, a folder of camera files
 * with a first picture in it, and the port the bridge will serve on. The bridge runs only once the
 * test calls start(), which writes the settings file, launches the program and makes the HTTP
 * client. The route helpers need that client and the log helpers that process, so start() comes
 * before them.
 */
#pragma once
// orva-bridge-fakecam, the bridge program with the folder-driven fake camera,
// in front of a fake laser; its camera routes read over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "bridge_process.h"
#include "fake_camera_folder.h"
#include "fake_grbl.h"
#include "test_helpers.h"

class CameraProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir = uniqueTempDir("orva-camera");
    fake = std::make_unique<FakeGrbl>(dir.string());
    cams = std::make_unique<FakeCameraFolder>(dir / "cams");
    frame = FakeCameraFolder::bedJpeg(320, 240);
    cams->writeFrame(frame);
    port = freeLoopbackPort();
  }
  // Ends the bridge before the fake laser it talks to. Its destructor kills the program and waits
  // for it, so the program no longer uses the folder when that is removed.
  void TearDown() override {
    client.reset();
    bridge.reset();
    fake.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path configPath() const { return dir / "config.json"; }
  nlohmann::json settingsFile() const {
    std::ifstream in(configPath());
    return nlohmann::json::parse(in);
  }

  // Starts the bridge with these settings and waits until it serves: ASSERT_TRUE(start()).
  ::testing::AssertionResult start(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json c = {{"httpAddr", "127.0.0.1:" + std::to_string(port)},
                        {"rawAddr", ""},
                        {"serialPort", fake->port()},
                        {"baud", 115200}};
    // Keys in `extra` replace those above and the rest stay: {"baud": 9600} changes the speed
    // alone.
    c.update(extra);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program is started.
    std::ofstream(configPath()) << c.dump();
    bridge = std::make_unique<BridgeProcess>(std::vector<std::string>{"-config", configPath().string()}, 20,
                                             std::vector<std::string>{}, std::vector<std::string>{cams->environment()},
                                             fakeCameraBridgeProgram());
    const std::string line = "web page and job API on 127.0.0.1:" + std::to_string(port);
    if (!bridge->waitLog(line)) return ::testing::AssertionFailure() << "the bridge never logged \"" << line << "\"" << log();
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(20, 0);
    return ::testing::AssertionSuccess();
  }
  std::string log() {
    std::string all;
    for (const auto& l : bridge->lines()) all += "\n  " + l;
    return all;
  }
  size_t logged(const std::string& part) {
    size_t n = 0;
    for (const auto& l : bridge->lines()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // EXPECT doesn't stop the test: without an answer this returns null JSON, and an answer with
  // another status still has its body parsed.
  nlohmann::json info() {
    auto r = client->Get("/api/camera");
    EXPECT_TRUE(r && r->status == 200);
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
  // "after" is sent as given when not empty.
  httplib::Result getFrame(const std::string& after = {}) {
    return client->Get(after.empty() ? "/api/camera/frame" : "/api/camera/frame?after=" + after);
  }
  // Needs an answer that carries X-Frame: an absent header reads as empty text, on which
  // std::stoull throws.
  static uint64_t seqOf(const httplib::Result& r) { return std::stoull(r->get_header_value("X-Frame")); }

  std::filesystem::path dir;
  std::unique_ptr<FakeGrbl> fake;
  std::unique_ptr<FakeCameraFolder> cams;
  std::string frame;
  int port = 0;
  std::unique_ptr<BridgeProcess> bridge;
  std::unique_ptr<httplib::Client> client;
};
