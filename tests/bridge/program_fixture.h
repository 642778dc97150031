#pragma once
// The real orva-bridge program with a fake controller on its serial port,
// driven over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "bridge_process.h"
#include "fake_grbl.h"
#include "test_helpers.h"

using nlohmann::json;
using namespace std::chrono_literals;

inline std::string jobText(size_t lines) {
  std::string t;
  for (size_t i = 0; i < lines; ++i) t += "G1 X" + std::to_string(i % 100) + " Y1 F1000\n";
  return t;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A refused upload may be cut off by the bridge: that must fail the
    // request, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    dir = uniqueTempDir("orva-program");
    fake = std::make_unique<FakeGrbl>(dir.string());
    port = freeLoopbackPort();
    writeConfig({{"serialPort", fake->port()}, {"baud", 115200}});
  }
  void TearDown() override {
    bridge.reset();
    fake.reset();
    std::filesystem::remove_all(dir);
  }
  void writeConfig(json extra) {
    json c = {{"httpAddr", "127.0.0.1:" + std::to_string(port)}, {"rawAddr", ""}};
    c.update(extra);
    std::ofstream(dir / "config.json") << c.dump();
  }
  // Starts the bridge and waits until it serves (and, unless told not to,
  // has read the laser's settings); a bridge that doesn't come up fails the
  // test with its log: ASSERT_TRUE(start()).
  ::testing::AssertionResult start(bool waitForLaser = true) {
    bridge = std::make_unique<BridgeProcess>(std::vector<std::string>{"-config", (dir / "config.json").string()},
                                             speedup, wrapper, environment, program);
    std::vector<std::string> awaited = {"web page and job API on 127.0.0.1:" + std::to_string(port)};
    if (waitForLaser)
      awaited.insert(awaited.end(), {"laser on " + fake->port() + " at 115200 baud", "bed 400 × 300 mm"});
    for (const auto& line : awaited)
      if (!bridge->waitLog(line)) {
        auto failure = ::testing::AssertionFailure() << "the bridge never logged \"" << line << "\"; its log:";
        for (const auto& l : bridge->lines()) failure << "\n  " << l;
        return failure;
      }
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(20, 0);
    return ::testing::AssertionSuccess();
  }
  json status() {
    auto r = client->Get("/api/status");
    EXPECT_TRUE(r);
    return r ? json::parse(r->body) : json();
  }
  json machineJob() { return status()["machine"]["job"]; }
  bool waitJobState(const std::string& state) {
    return fake->waitFor([&] {
      json j = machineJob();
      return j.is_object() && j["state"] == state;
    });
  }
  static json body(const httplib::Result& r) { return json::parse(r->body); }

  std::filesystem::path dir;
  std::unique_ptr<FakeGrbl> fake;
  int port = 0;
  std::unique_ptr<BridgeProcess> bridge;
  std::unique_ptr<httplib::Client> client;
  // How start() runs the bridge: a command in front of it, settings added to
  // its environment, and a program in place of orva-bridge.
  std::vector<std::string> wrapper, environment;
  std::string program;
  // How much faster than real time the bridge's own waits run.
  int speedup = 20;
};
