/*
 * Takes the program from its command line to its exit status. With a picture path it saves one
 * camera frame and returns before any machine or server exists. Otherwise it loads the settings,
 * builds the machine, camera, Home Assistant link and web server around them, and runs the laser
 * search, the server and the signal wait on detached threads. The calling thread then announces
 * the web port and blocks until a signal or a failing server wakes it. The stop has a fixed order:
 * active job, quit signal, Home Assistant, announcement, machine.
 */
#include "bridge_app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <fstream>
#include <thread>

#include "build_info.h"
#include "write_all.h"

namespace bridge {
namespace {

std::string usage() {
  return "Usage of orva-bridge:\n"
         "  -config string\n"
         "    \tsettings file (default \"" +
         defaultConfigPath() +
         "\")\n"
         "  -snapshot string\n"
         "    \tsave one camera picture to this file and exit (doesn't touch the laser)\n";
}

// Without a camera part this falls back to a Camera over NoCameraLayer, so callers need no
// separate case. `save` may be empty, as in picture mode; Camera tests it before use.
std::unique_ptr<Camera> makeCamera(const BridgeParts& parts, std::function<Config()> settings, Camera::SaveFn save,
                                   const LogFn& log) {
  if (parts.camera) return parts.camera(std::move(settings), std::move(save));
  return std::make_unique<Camera>(std::move(settings), std::move(save), std::make_shared<NoCameraLayer>(), log);
}

std::string writePicture(const std::string& path, const std::string& jpeg) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  // Replacing a file keeps its permissions; the picture is always 0644.
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, jpeg);
  // Read errno before close(), which may overwrite it.
  std::string err = ok ? std::string() : std::strerror(errno);
  // A failing close() can mean the data never reached the disk, so it counts as an error, but it
  // doesn't replace an earlier one.
  if (::close(fd) != 0 && ok) err = std::strerror(errno);
  return err;
}

int pictureMode(const BridgeOptions& options, const BridgeParts& parts, const LogFn& log) {
  // Read the settings if they are there, but never create or change the file.
  Config settings = defaultConfig();
  std::string text, ignored;
  if (readSettingsFile(options.configPath, text, ignored) == ReadResult::Read) {
    try {
      decodeConfigOver(settings, LenientObject::parse(text, true));
    } catch (const JsonError&) {
      // The decoder works on `settings` in place and may have changed some members before it
      // threw, so go back to the defaults rather than use a mixture.
      settings = defaultConfig();
    }
  }
  std::unique_ptr<Camera> camera = makeCamera(
      parts, [settings] { return settings; }, nullptr, log);
  // Asking for a frame after number 0 accepts the first fresh one. The call starts the camera loop
  // itself and comes back with an error when opening fails or the wait runs out.
  CameraFrame f = camera->frame(0, camera->timing().snapshotWait);
  if (!f.error.empty()) {
    log("no picture: " + plain(f.error));
    return 1;
  }
  // Camera::frame() sets `jpeg` whenever its error is empty, so after the check above it can be
  // dereferenced.
  if (std::string err = writePicture(options.snapshotPath, *f.jpeg); !err.empty()) {
    log("saving " + plain(options.snapshotPath) + ": " + plain(err));
    return 1;
  }
  CameraInfo info = camera->info();
  log("saved " + plain(options.snapshotPath) + ": " + plain(info.name) + ", " + std::to_string(info.width) + " × " +
      std::to_string(info.height) + ", " + std::to_string(f.jpeg->size()) + " bytes");
  return 0;
}

}  // namespace

BridgeTiming BridgeTiming::scaled(int speedup) {
  BridgeTiming t;
  if (speedup <= 1) return t;
  // Whole-number division can reach 0, hence the floor of 1 ms. With a speedup of 100, bodyStall
  // goes from 60000 to 600 ms, while an interval of 50 ms would become 1 ms instead of 0.
  auto s = [speedup](std::chrono::milliseconds& v) { v = std::max(std::chrono::milliseconds(1), v / speedup); };
  s(t.machine.statusEvery);
  s(t.machine.settingsFirstWait);
  s(t.machine.settingsRetry);
  s(t.machine.commandLimit);
  s(t.machine.homingLimit);
  s(t.machine.stopHoldLimit);
  // Never so short that a busy test machine looks like a lost laser.
  t.machine.silenceLimit = std::max(std::chrono::milliseconds(2000), t.machine.silenceLimit / speedup);
  t.machine.answerLimit = std::max(std::chrono::milliseconds(2000), t.machine.answerLimit / speedup);
  // Nor so short that a laser whose banner comes late on a busy machine is
  // missed at every try, the search never finding it.
  t.search.firstBanner = std::max(std::chrono::milliseconds(1000), t.search.firstBanner / speedup);
  t.search.secondBanner = std::max(std::chrono::milliseconds(1000), t.search.secondBanner / speedup);
  s(t.search.retry);
  s(t.bodyStall);
  s(t.uploadGrace);
  s(t.announceTick);
  return t;
}

int parseCommandLine(const std::vector<std::string>& args, BridgeOptions& options, std::string& message) {
  options.configPath = defaultConfigPath();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // The first argument that isn't a flag ends the parsing without an error, and whatever follows
    // it is ignored.
    if (a.size() < 2 || a[0] != '-' || a == "-") break;  // the flags end here
    if (a == "--") break;
    std::string flag = a.substr(a[1] == '-' ? 2 : 1);
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "-config=a=b" gives the value "a=b".
    if (size_t eq = flag.find('='); eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.erase(eq);
      hasValue = true;
    }
    if (flag == "h" || flag == "help") {
      message = usage();
      return 0;
    }
    if (flag != "config" && flag != "snapshot") {
      message = "flag provided but not defined: -" + flag + "\n" + usage();
      return 2;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        message = "flag needs an argument: -" + flag + "\n" + usage();
        return 2;
      }
      // The next argument is taken as it stands, even when it starts with a dash, and the
      // increment keeps the loop from reading it as a flag.
      value = args[++i];
    }
    (flag == "config" ? options.configPath : options.snapshotPath) = value;
  }
  return -1;
}

int runBridge(const BridgeOptions& options, const BridgeParts& parts, const BridgeTiming& timing, const LogFn& log) {
  if (!options.snapshotPath.empty()) return pictureMode(options, parts, log);

  std::string error;
  // Everything below lives until the process ends; the threads that use it
  // are never joined.
  ConfigStore* store = ConfigStore::load(options.configPath, error).release();
  if (!store) {
    log("reading " + plain(options.configPath) + ": " + plain(error));
    return 1;
  }
  // A copy taken once: both listening addresses come from it, so changing them needs a restart.
  // The search and the camera call store->get() instead and see later changes.
  const Config settings = store->get();
  SerialPort::keepDescriptorsInReserve();
  log(std::string("Orva Bridge ") + version() + ", settings in " + plain(options.configPath));

  auto* replies = new ReplyQueue(256);
  auto* machine = new Machine(*replies, log, timing.machine);
  // Raised once, during the stop below; the laser search and the Home Assistant link both get it
  // as their sign to end.
  auto* quit = new OneShot;
  std::thread([machine, store, quit, log, timing] {
    LaserSearch::run(
        *machine, [store] { return store->get(); }, *quit, log, listPorts, timing.search);
  }).detach();

  // Answers 0 until the raw port part replaces it. It is on the heap because the announcer's
  // starter is given a reference to it.
  auto* rawPort = new std::function<int()>([] { return 0; });
  if (!settings.rawAddr.empty() && parts.rawPort) {
    if (std::string err = parts.rawPort(*machine, settings.rawAddr, log, *rawPort); !err.empty())
      log("raw TCP on " + plain(settings.rawAddr) + " is off: " + plain(err));
    else log("raw GRBL (LightBurn, Orva direct mode) on " + plain(settings.rawAddr));
  }

  Camera* camera = makeCamera(
                       parts, [store] { return store->get(); },
                       [store](const ConfigStore::Change& change) { return store->update(change); }, log)
                       .release();
  HomeAssistantLink* homeAssistant =
      parts.homeAssistant ? parts.homeAssistant(*machine, *camera, *store, *quit).release() : nullptr;
  // Covers both a missing part and one that returned nothing, so the code below can use the
  // pointer without a null check.
  if (!homeAssistant) homeAssistant = new NoHomeAssistant;
  auto* api = new Api(*machine, *store, *camera, *homeAssistant);
  // All routes are in place before the server's thread starts, so no request meets a half-filled
  // router.
  if (parts.routes) parts.routes(api->router(), *machine, *store, *camera);

  auto* server = new HttpServer(api->router());
  server->setTimeouts(timing.headerLimit, timing.bodyStall);
  server->setBodyPace({timing.uploadGrace, 10000, {}});
  // Listening happens here rather than on the server's thread, so an address that can't be used
  // ends the program with status 1 before anything is announced.
  if (std::string err = server->listen(settings.httpAddr); !err.empty()) {
    log("web page on " + plain(settings.httpAddr) + ": " + plain(err));
    return 1;
  }
  log("web page and job API on " + plain(settings.httpAddr));

  // The signal thread and a failing server both end the wait below.
  auto* stopRequested = new OneShot;
  auto* fatal = new std::atomic<bool>(false);
  std::thread([server, stopRequested, fatal, log] {
    std::string err = server->serve();
    if (!err.empty()) {
      log("web page and job API stopped: " + plain(err));
      *fatal = true;
      // `fatal` is set before this, so the woken thread sees it and returns 1. When serve()
      // returns without an error nothing is raised, and the program goes on waiting for a signal.
      stopRequested->raise();
    }
  }).detach();
  std::thread([stopRequested] {
    sigset_t set;
    sigemptyset(&set);
    // These signals must already be blocked in every thread. Otherwise their default action could
    // end the process at once, skipping the orderly stop.
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    stopRequested->raise();
  }).detach();

  const int port = server->port();
  struct AnnouncerHolder {
    std::mutex lock;  // the announcer lock: a rename and the final stop take turns
    std::unique_ptr<Announcer> current;
    AnnouncerStarter start;
    // The caller must hold `lock`. The loop ends before the registration is withdrawn, and a call
    // with nothing announced does nothing.
    void stop() {
      if (!current) return;
      current->stop();
      current->shutdown();
      current.reset();
    }
  };
  auto* announcer = new AnnouncerHolder;
  announcer->start = parts.announcer;
  // Requests addressed to the announced name are the bridge's own.
  auto begin = [announcer, api, port, rawPort](const Config& with) {
    if (!announcer->start) return;
    announcer->current = announcer->start(port, with, *rawPort);
    if (announcer->current) api->hostCheck().setAnnouncedName(announcer->current->host() + ".local");
  };
  {
    std::lock_guard lock(announcer->lock);
    begin(settings);
  }
  // Only a new name matters here; a changed baud rate, for example, leaves the announcement alone.
  // The old one is withdrawn before the new one starts.
  store->onChange([announcer, begin](const Config& before, const Config& after) {
    if (before.name == after.name) return;
    std::lock_guard lock(announcer->lock);
    announcer->stop();
    begin(after);
  });

  stopRequested->wait();
  log("stopping");
  Snapshot snap = machine->snapshot();
  if (snap.job && isActive(snap.job->state)) {
    log("stopping the running job first");
    machine->stop();
  }
  // This must come before the wait for Home Assistant, which would otherwise wait for a link that
  // hasn't been told to end.
  quit->raise();
  // Home Assistant hears "offline" from us rather than from the broker.
  homeAssistant->awaitEnd(std::chrono::seconds(3));
  {
    // A rename in progress holds this lock, so its new announcer is in `current` by the time it is
    // stopped.
    std::lock_guard lock(announcer->lock);
    announcer->stop();
  }
  machine->releaseForExit();
  return *fatal ? 1 : 0;
}

}  // namespace bridge
