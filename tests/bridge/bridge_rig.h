#pragma once
// The bridge's laser side and job API in this process: a fake controller on
// a pseudo-terminal found by the real laser search, the machine, the job API
// and the HTTP server on a loopback port.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api.h"
#include "fake_grbl.h"
#include "laser_search.h"

struct BridgeRig {
  std::filesystem::path dir;
  std::unique_ptr<FakeGrbl> fake;
  bridge::ReplyQueue replies{256};
  std::unique_ptr<bridge::Machine> machine;
  bridge::OneShot quit;
  std::thread search;
  std::unique_ptr<bridge::ConfigStore> store;
  // No camera layer unless a test gives one; the camera reads the store.
  std::shared_ptr<bridge::CameraLayer> cameraLayer = std::make_shared<bridge::NoCameraLayer>();
  std::unique_ptr<bridge::Camera> camera;
  bridge::NoHomeAssistant ha;
  std::unique_ptr<bridge::Api> api;
  std::unique_ptr<bridge::HttpServer> server;
  std::thread serving;

  // `pace` is how fast request bodies must come; `routes` adds to the job
  // API's before the server starts.
  explicit BridgeRig(std::filesystem::path folder, FakeGrbl::Options options = {}, bridge::BodyPace pace = {},
                     const std::function<void(BridgeRig&)>& routes = {})
      : dir(std::move(folder)) {
    using namespace bridge;
    std::filesystem::create_directories(dir);
    fake = std::make_unique<FakeGrbl>(dir.string(), options);
    machine = std::make_unique<Machine>(replies, [](const std::string&) {});
    Config c = defaultConfig();
    c.serialPort = fake->port();
    c.baud = 115200;
    store = std::make_unique<ConfigStore>((dir / "c.json").string(), c);
    search = std::thread([this] {
      LaserSearch::run(
          *machine, [this] { return store->get(); }, quit, [](const std::string&) {},
          [] { return std::vector<PortInfo>{}; });
    });
    // Ready once the settings reader's "$$" has been answered.
    ready = fake->waitFor([&] { return !machine->snapshot().settings.empty() && machine->isFree(); });
    camera = std::make_unique<Camera>(
        [this] { return store->get(); }, [this](const ConfigStore::Change& change) { return store->update(change); },
        cameraLayer, [](const std::string&) {});
    api = std::make_unique<Api>(*machine, *store, *camera, ha, [] { return std::vector<PortInfo>{}; });
    if (routes) routes(*this);
    server = std::make_unique<HttpServer>(api->router());
    server->setBodyPace(std::move(pace));
    listening = server->listen("127.0.0.1:0").empty();
    serving = std::thread([this] { server->serve(); });
  }
  ~BridgeRig() {
    server->stop();
    serving.join();
    quit.raise();
    machine->disconnect();
    fake->unplug();
    search.join();
    std::filesystem::remove_all(dir);
  }
  bool ready = false;
  bool listening = false;
};
