#include <signal.h>
#include <unistd.h>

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

int main(int argc, char** argv) {
  // Signals are taken by one thread with sigwait; every thread started from
  // here inherits this mask. A client that hangs up must never kill us.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  bridge::BridgeOptions options;
  std::string message;
  int status = bridge::parseCommandLine(args, options, message);
  if (status >= 0) {
    std::fputs(message.c_str(), stderr);
    return status;
  }
  // Tests shorten every interval; a normal run never sets this.
  int speedup = 1;
  if (const char* s = std::getenv("ORVA_BRIDGE_TEST_SPEEDUP")) speedup = std::atoi(s);
  // Lines reach standard error through the queue, so a reader that falls
  // behind never holds up the laser; what is still queued at the end gets a
  // moment to go out.
  auto* log = new bridge::LogQueue;
  const bridge::BridgeTiming timing = bridge::BridgeTiming::scaled(speedup);
  const bridge::LogFn logLine = [log](const std::string& message) { log->add(message); };
  bridge::BridgeParts parts;
  parts.rawPort = bridge::startRawPort;
  parts.announcer = [logLine, timing](int port, const bridge::Config& settings, const std::function<int()>& raw) {
    return bridge::startMdnsAnnouncer(port, settings, raw, logLine, timing.announceTick);
  };
  parts.routes = [timing](bridge::Router& router, bridge::Machine& machine, bridge::ConfigStore& store,
                          bridge::Camera& camera) {
    bridge::addSetupRoutes(router, machine, store, camera, bridge::listPorts, timing.search);
  };
  parts.homeAssistant = [logLine, speedup](bridge::Machine& machine, bridge::Camera& camera, bridge::ConfigStore& store,
                                           const bridge::OneShot& quit) {
    bridge::HaOptions ha{bridge::announceHost() + ".local", bridge::machineSuffix(), bridge::HaTiming::scaled(speedup)};
    return std::make_unique<bridge::HomeAssistant>(
        machine, camera, [&store] { return store.get(); }, quit, logLine, std::move(ha));
  };
  status = bridge::runBridge(options, parts, timing, logLine);
  log->flush(std::chrono::seconds(2));
  // Threads are still running; leave without running destructors under them.
  std::fflush(stderr);
  _exit(status);
}
