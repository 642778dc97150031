#include "program.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_app.h"
#include "ha_names.h"
#include "home_assistant.h"
#include "lan_names.h"
#include "log_queue.h"
#include "mdns_announcer.h"
#include "raw_port.h"
#include "setup_routes.h"

namespace bridge {

void bridgeProgram(int argc, char** argv, std::shared_ptr<CameraLayer> cameras) {
  // Signals are taken by one thread with sigwait; every thread started from
  // here inherits this mask. A client that hangs up must never kill us.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  BridgeOptions options;
  std::string message;
  int status = parseCommandLine(args, options, message);
  if (status >= 0) {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    _exit(status);
  }
  // Tests shorten every interval; a normal run never sets this.
  int speedup = 1;
  if (const char* s = std::getenv("ORVA_BRIDGE_TEST_SPEEDUP")) speedup = std::atoi(s);
  // Lines reach standard error through the queue, so a reader that falls
  // behind never holds up the laser; what is still queued at the end gets a
  // moment to go out.
  auto* log = new LogQueue;
  const BridgeTiming timing = BridgeTiming::scaled(speedup);
  const LogFn logLine = [log](const std::string& message) { log->add(message); };
  BridgeParts parts;
  // Not sped up with the rest: a test's raw client that waits for a slow
  // browser must keep control; the test of the limit sets its own.
  RawTiming rawTiming;
  if (const char* idle = std::getenv("ORVA_BRIDGE_TEST_RAW_IDLE_MS"))
    rawTiming.controllerIdle = std::chrono::milliseconds(std::max(1, std::atoi(idle)));
  parts.rawPort = [rawTiming](Machine& machine, const std::string& address, const LogFn& log,
                              std::function<int()>& openPort) {
    return startRawPort(machine, address, log, openPort, rawTiming);
  };
  parts.announcer = [logLine, timing](int port, const Config& settings, const std::function<int()>& raw) {
    return startMdnsAnnouncer(port, settings, raw, logLine, timing.announceTick);
  };
  const CameraTiming cameraTiming = CameraTiming::scaled(speedup);
  parts.camera = [cameras, logLine, cameraTiming](std::function<Config()> settings, Camera::SaveFn save) {
    return std::make_unique<Camera>(std::move(settings), std::move(save), cameras, logLine, cameraTiming);
  };
  parts.routes = [timing](Router& router, Machine& machine, ConfigStore& store, Camera& camera) {
    addSetupRoutes(router, machine, store, camera, listPorts, timing.search);
  };
  parts.homeAssistant = [logLine, speedup](Machine& machine, Camera& camera, ConfigStore& store, const OneShot& quit) {
    HaOptions ha{announceHost() + ".local", machineSuffix(), HaTiming::scaled(speedup)};
    return std::make_unique<HomeAssistant>(
        machine, camera, [&store] { return store.get(); }, quit, logLine, std::move(ha));
  };
  status = runBridge(options, parts, timing, logLine);
  log->flush(std::chrono::seconds(2));
  // Threads are still running; leave without running destructors under them.
  std::fflush(stderr);
  _exit(status);
}

}  // namespace bridge
