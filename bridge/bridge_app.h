#pragma once
// The bridge program from start to orderly stop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "announcer.h"
#include "api.h"
#include "camera.h"
#include "config_store.h"
#include "home_assistant.h"
#include "laser_search.h"
#include "log.h"
#include "machine.h"

namespace bridge {

struct BridgeOptions {
  std::string configPath;
  std::string snapshotPath;
};

// Parses -config and -snapshot ("-flag value" or "-flag=value", one or two
// dashes). Returns -1 to go on, else the exit status (0 after -h, 2 after a
// mistake, with the usage text written to `message`).
int parseCommandLine(const std::vector<std::string>& args, BridgeOptions& options, std::string& message);

// The optional parts of the bridge; each may stay empty and
// the bridge runs without it.
struct BridgeParts {
  // Starts the raw GRBL port on the address; returns the error, empty when
  // it listens, and sets the last argument to tell its port while it stays
  // open.
  std::function<std::string(Machine& machine, const std::string& address, const LogFn& log,
                            std::function<int()>& openPort)>
      rawPort;
  // Makes the camera from a settings getter and a save function (empty in
  // the -snapshot mode, which changes no settings).
  std::function<std::unique_ptr<Camera>(std::function<Config()> settings, Camera::SaveFn save)> camera;
  std::function<std::unique_ptr<HomeAssistantLink>(Machine&, Camera&, ConfigStore&, const OneShot& quit)> homeAssistant;
  AnnouncerStarter announcer;
  // Adds further routes (camera, set-up, web page) to the job API's router.
  std::function<void(Router&, Machine&, ConfigStore&, Camera&)> routes;
};

// Shortened intervals for tests: every interval divided by `speedup`.
struct BridgeTiming {
  MachineTiming machine;
  SearchTiming search;
  std::chrono::milliseconds headerLimit{10000};
  std::chrono::milliseconds bodyStall{60000};
  std::chrono::milliseconds uploadGrace{60000};
  std::chrono::milliseconds announceTick{30000};
  static BridgeTiming scaled(int speedup);
};

// Runs the bridge until an interrupt or termination signal; returns the exit
// status. The caller must have blocked SIGINT and SIGTERM in every thread.
int runBridge(const BridgeOptions& options, const BridgeParts& parts, const BridgeTiming& timing, const LogFn& log);

}  // namespace bridge
