/*
 * Runs a bridge program as a child process and steers it through a BridgeClient on the loopback
 * address. launch() ends a leftover process, then startWanted() and start() write the settings
 * file and spawn the program; a timer calls poll(), whose first good status turns starting into
 * running. An unasked end reaches exited(), which schedules another start(), while stopProcess()
 * clears process_ first so that a wanted end isn't taken for a crash. wanted_ says whether a
 * bridge should exist, process_ whether one does. Coroutines such as poll() and update() hold a
 * QPointer, since the host may be destroyed while they wait.
 */
#include "laser/bridge_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "executable_folder.h"
#include "interrupt_watch.h"
#include "json.h"
#include "json_file.h"
#include "laser/bridge_client.h"
#include "laser/child_process.h"
#include "laser/keep_awake.h"
#include "prefs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr size_t kLogLines = 200;
constexpr int kBackoffCapMs = 60'000;
constexpr double kStableSeconds = 60;
constexpr auto kStopGrace = 6s;
constexpr int kPollMs = 2000;
constexpr int kFirstPollMs = 400;
// 30 checks with 200 ms between them give an orphan about 6 s to end, as long as kStopGrace gives
// a child.
constexpr int kOrphanChecks = 30;
constexpr auto kOrphanPause = 200ms;
constexpr const char* kLoopback = "127.0.0.1";

#ifdef _WIN32
constexpr const char* kBinary = "orva-bridge.exe";
#else
constexpr const char* kBinary = "orva-bridge";
#endif

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool digits(const std::string& s, size_t at, size_t count) {
  // Checked before the loop, so a line shorter than a date or time fails here instead of being
  // read past its end.
  if (s.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "2024/05/01", the date the bridge puts before each of its lines.
bool dateAt(const std::string& s, size_t at) {
  return digits(s, at, 4) && s.size() > at + 9 && s[at + 4] == '/' && digits(s, at + 5, 2) && s[at + 7] == '/' &&
         digits(s, at + 8, 2);
}

// "12:00:01", the time of day after it.
bool timeAt(const std::string& s, size_t at) {
  return digits(s, at, 2) && s.size() > at + 7 && s[at + 2] == ':' && digits(s, at + 3, 2) && s[at + 5] == ':' &&
         digits(s, at + 6, 2);
}

bool blankFrom(const std::string& s, size_t at) {
  return at >= s.size() || s.find_first_not_of(" \t\r\n", at) == std::string::npos;
}

// What the log keeps of an output line, or nothing for one that says
// nothing: blank, or the bridge's date and time of day with no message.
std::optional<std::string> logLine(const std::string& raw) {
  size_t from = 0;
  if (dateAt(raw, 0)) {
    if (blankFrom(raw, 10)) return std::nullopt;
    // Index 10 exists, since blankFrom(raw, 10) was false. "2024/05/01 12:00:01 ready" is kept as
    // "12:00:01 ready"; the same line ending after the time is dropped.
    if (raw[10] == ' ') {
      from = 11;
      if (timeAt(raw, from) && blankFrom(raw, from + 8)) return std::nullopt;
    }
  }
  if (blankFrom(raw, from)) return std::nullopt;
  return raw.substr(from);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Written where only the owner can read it from the first byte on: the file
// may hold the MQTT password.
void writePrivately(const fs::path& path, const std::string& bytes) {
  // The bytes go into a neighbouring file that is renamed over the target at the end, so a reader
  // finds the old text or the new one, not half of either. The same folder keeps the rename within
  // one file system.
  const fs::path temp = path.string() + ".orva";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("can't write " + temp.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);  // an older file of that name may have had other bits
  size_t done = 0;
  // write() may take fewer bytes than it was offered, so the loop goes on from done until all of
  // them are out.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("can't write " + temp.string() + ": " + why);
    }
    done += size_t(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(temp, path);
}
}  // namespace

// With no keys stored, the bridge is off but would be shared on the network once turned on.
// settings() comes here on every call and BridgeHost keeps no copy, so whatever save() put into
// the prefs is what the next start uses.
HostSettings HostSettings::read(const Prefs& prefs) {
  HostSettings s;
  s.usb = prefs.flag("usb.on").value_or(false);
  s.port = prefs.text("usb.port").value_or("");
  s.baud = static_cast<int>(prefs.number("usb.baud").value_or(0));
  s.name = prefs.text("usb.name").value_or(defaultName());
  s.share = prefs.flag("usb.share").value_or(true);
  return s;
}

void HostSettings::save(Prefs& prefs) const {
  prefs.set("usb.on", usb);
  prefs.set("usb.port", port);
  prefs.set("usb.baud", baud);
  prefs.set("usb.name", name);
  prefs.set("usb.share", share);
}

// "studio.local" gives "Orva on studio"; a host name that is empty or only spaces gives plain
// "Orva".
std::string HostSettings::defaultName() {
  std::string host = QHostInfo::localHostName().toStdString();
  if (const auto dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  const auto b = host.find_first_not_of(' '), e = host.find_last_not_of(' ');
  host = b == std::string::npos ? "" : host.substr(b, e - b + 1);
  return host.empty() ? "Orva" : "Orva on " + host;
}

// From attempts 0 the delays run 1000, 2000, 4000, 8000, 16000 and 32000 ms; the seventh would be
// 64000 and is capped at 60000. The shift stops at 16 so that a long row of failures can't
// overflow it. A run of 60 s or more starts the row again at 1000.
int RestartBackoff::next(double uptimeSeconds) {
  if (uptimeSeconds >= kStableSeconds) attempts = 0;
  const long long delay = 1000LL << std::min(attempts, 16);
  ++attempts;
  return static_cast<int>(std::min<long long>(delay, kBackoffCapMs));
}

// port_ is declared before client_ in the class, so its default is already set when the client is
// built from it. Moving the members would break that.
BridgeHost::BridgeHost(fs::path appFolder, Prefs& prefs)
    : appFolder_(std::move(appFolder)),
      prefs_(prefs),
      keepAwake_(std::make_unique<KeepAwake>()),
      client_(std::make_unique<BridgeClient>(kLoopback, port_)) {}

BridgeHost::~BridgeHost() {
  // An application that goes without stopping the bridge leaves it serving
  // the laser; the next start finds it through its process id.
  if (process_) process_->disconnect(this);
  keepAwake_->set(false);
  if (logSink_) ::close(*logSink_);
}

void BridgeHost::usePort(int port) {
  port_ = port;
  resetClient();
}

void BridgeHost::useKeepAwake(std::unique_ptr<KeepAwake> keepAwake) { keepAwake_ = std::move(keepAwake); }

// The client gets its port when it is built, so a changed port needs a new one.
void BridgeHost::resetClient() {
  client_->close();
  client_ = std::make_unique<BridgeClient>(kLoopback, port_);
}

std::optional<int> BridgeHost::processId() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

// Judged by the last status read, which is normally up to one poll interval old; without a status
// the answer is false.
bool BridgeHost::jobActive() const { return status_ && status_->machine.job && status_->machine.job->active(); }

std::optional<fs::path> BridgeHost::findBinary() { return findBinary(executableFolder()); }

// The first candidate that is a regular file wins, so ORVA_BRIDGE goes before the copies beside
// the application, and a path there that doesn't exist is passed over. The error_code form makes
// an unreadable path count as absent instead of throwing.
std::optional<fs::path> BridgeHost::findBinary(const fs::path& folder) {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("ORVA_BRIDGE")) candidates.emplace_back(env);
  candidates.push_back(folder / kBinary);
  candidates.push_back(folder / "lib" / kBinary);
  candidates.push_back(folder / ".." / "Helpers" / kBinary);
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

// Goes by the file name of the executable, not its folder. Linux adds " (deleted)" to the link
// once the file is replaced, so "/opt/orva-bridge (deleted)" still counts. The arguments in
// cmdline are separated by zero bytes, so the text up to the first one is the program.
bool BridgeHost::isBridge(long pid) {
  if (pid <= 0) return false;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  fs::path exe = fs::read_symlink(proc / "exe", ec);
  if (!ec) {
    std::string name = exe.filename().string();
    const std::string deleted = " (deleted)";  // the program was rebuilt under it
    if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name == kBinary;
  }
  // Another user's process hides its executable; its command line shows.
  const std::string cmdline = readText(proc / "cmdline");
  if (cmdline.empty()) return false;
  return fs::path(cmdline.substr(0, cmdline.find('\0'))).filename() == kBinary;
}

// Takes the newest line that isn't the host's own "Orva Bridge stopped" entry, which exited() adds
// just before calling this. The log has already lost its dates, so "12:00:01 disk gone" has 8
// characters of time and a space to skip, and gives "Orva Bridge stopped: disk gone". An empty log
// gives the bare sentence.
std::string BridgeHost::explainExit(const std::vector<std::string>& log) {
  std::string last;
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->rfind("Orva Bridge stopped", 0) != 0) {
      last = *it;
      break;
    }
  const std::string l = lower(last);
  if (l.find("address already in use") != std::string::npos ||
      l.find("only one usage of each socket address") != std::string::npos)
    return "Port 8023 is in use on this computer. Is another Orva Bridge running here?";
  if (l.find("reading ") != std::string::npos && l.find("config") != std::string::npos)
    return "Orva Bridge couldn't read its settings: " + last;
  const std::string rest = timeAt(last, 0) && last.size() > 8 && last[8] == ' ' ? last.substr(9) : last;
  return rest.empty() ? "Orva Bridge stopped." : "Orva Bridge stopped: " + rest;
}

std::string BridgeHost::config(const std::string& oldText, const HostSettings& s, int port) {
  Json old = Json::parse(oldText, nullptr, false);
  if (old.is_discarded() || !old.is_object()) old = Json::object();
  const std::string p = ":" + std::to_string(port);
  old["serialPort"] = s.port;
  old["baud"] = s.baud;
  old["httpAddr"] = s.share ? p : kLoopback + p;
  old["rawAddr"] = "";
  old["name"] = s.name;
  old["setupDone"] = true;
  return old.dump(2) + "\n";
}

void BridgeHost::writeConfig() { writePrivately(configFile(), config(readText(configFile()), settings(), port_)); }

// The list in memory gets the shortened line and drops its oldest entries beyond 200; the log file
// gets the raw line with its date. A failed write to the file is ignored, so logging can't disturb
// the bridge.
void BridgeHost::addLog(const std::string& raw) {
  std::optional<std::string> line = logLine(raw);
  if (!line) return;
  log_.push_back(std::move(*line));
  if (log_.size() > kLogLines) log_.erase(log_.begin(), log_.end() - kLogLines);
  if (logSink_) {
    const std::string out = raw + "\n";
    [[maybe_unused]] ssize_t n = ::write(*logSink_, out.data(), out.size());
  }
  emit changed();
}

QCoro::Task<> BridgeHost::endOrphan() {
  long pid = 0;
  try {
    pid = std::stol(readText(pidFile()));
  } catch (...) {
    co_return;  // no readable process id: nothing was left over
  }
  // Process ids are reused, so the number in the file may belong to another program by now; only a
  // process that runs the bridge is signalled.
  if (isBridge(pid)) {
    // Ending it from outside may not stop the laser where it is: a running
    // job is stopped through the API first.
    try {
      BridgeStatus s = co_await client_->status();
      if (s.machine.job && s.machine.job->active()) co_await client_->stop();
    } catch (...) {
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < kOrphanChecks && isBridge(pid); ++i) co_await QCoro::sleepFor(kOrphanPause);
  }
  std::error_code ec;
  fs::remove(pidFile(), ec);
}

QCoro::Task<> BridgeHost::launch() {
  QPointer<BridgeHost> self(this);
  // Installed before the wait for an orphan, so an interrupt in those seconds is handled too. The
  // application exits only after stop() has finished, which gives a running job its stop first.
  InterruptWatch::install([self] {
    if (!self) {
      QCoreApplication::exit(0);
      return;
    }
    QCoro::connect(self->stop(), self.data(), [] { QCoreApplication::exit(0); });
  });
  co_await endOrphan();
  if (self && settings().usb) startWanted();
}

// The way in for a start the user asked for: it drops a pending restart and its grown delay. The
// restart timer calls start() directly, which keeps the count of attempts.
void BridgeHost::startWanted() {
  wanted_ = true;
  if (restartTimer_) restartTimer_->stop();
  restartAt_.reset();
  backoff_.reset();
  start();
}

void BridgeHost::start() {
  if (!wanted_ || process_) return;
  const auto binary = programFolder_ ? findBinary(*programFolder_) : findBinary();
  if (!binary) {
    // No restart is scheduled here, since waiting wouldn't bring the program; the next
    // startWanted() looks again.
    state_ = HostState::missing;
    message_ = "This copy of Orva doesn't include Orva Bridge.";
    emit changed();
    return;
  }
  state_ = HostState::starting;
  status_.reset();
  emit changed();
  try {
    fs::create_directories(folder());
    writeConfig();
    // The file is emptied once, at the first start of this host, and stays open across restarts,
    // so the output of a crashed run is still there after the next one begins.
    if (!logSink_) {
      int fd = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::runtime_error("can't open " + logFile().string() + ": " + std::strerror(errno));
      logSink_ = fd;
    }
    auto* process = new ChildProcess(this);
    // Both signals are connected before the process starts, so neither its first line nor an early
    // exit is missed.
    connect(process, &ChildProcess::line, this, [this](const QString& l) { addLog(l.toStdString()); });
    connect(process, &ChildProcess::exited, this, [this, process](int code) { exited(process, code); });
    try {
      process->start(*binary, {"-config", configFile().string()}, folder());
    } catch (...) {
      delete process;
      throw;
    }
    process_ = process;
    startedAt_ = QDateTime::currentDateTime();
    addLog(std::string("Orva started Orva Bridge (") +
           (settings().share ? "shared on the network" : "this computer only") + ")");
    // Without this file a later run can't find a bridge left behind, but this one works all the
    // same, so a failure to write it doesn't count as a failed start.
    try {
      JsonFile::writeAtomically(pidFile(), std::to_string(process->pid()));
    } catch (...) {
    }
  } catch (const std::exception& e) {
    message_ = std::string("Orva Bridge couldn't start: ") + e.what();
    // An uptime of 0 never resets the backoff, so repeated failures to start wait longer and
    // longer.
    scheduleRestart(0);
    return;
  }
  if (!pollTimer_) {
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, [this] { poll(); });
  }
  pollTimer_->start(kPollMs);
  // An early extra read, so a bridge that comes up quickly shows as running after about 0.4 s and
  // not only at the first 2 s tick.
  QTimer::singleShot(kFirstPollMs, this, [this] { poll(); });
}

QCoro::Task<> BridgeHost::poll() {
  if (!process_) co_return;
  QPointer<BridgeHost> self(this);
  try {
    BridgeStatus s = co_await client_->status();
    // process_ is tested again after the wait: an exit or stopProcess() may have cleared it
    // meanwhile, and a late answer would bring back the status of a bridge that is gone.
    if (!self || !process_) co_return;
    status_ = std::move(s);
    if (state_ != HostState::running) {
      state_ = HostState::running;
      message_.reset();
    }
    // The setup is read only while someone watches it. If that read fails, the previous setup
    // stays and the status just taken still counts.
    if (setupWatchers_ > 0) {
      try {
        BridgeSetup setup = co_await client_->setup();
        if (!self) co_return;
        setup_ = std::move(setup);
      } catch (...) {
        if (!self) co_return;
      }
    }
  } catch (...) {
    if (!self) co_return;
    // A bridge that hangs without ending stays as it was until it ends.
  }
  if (!process_) co_return;
  // Sent on every pass that ends in the running state, not only the first, so a waiter that joins
  // late is woken by a later poll.
  if (state_ == HostState::running && status_) emit ready();
  keepAwake_->set(jobActive());
  emit changed();
}

void BridgeHost::exited(ChildProcess* process, int code) {
  // stopProcess() has already cleared process_ when its process ends, so a wanted end returns here
  // and causes no message or restart.
  if (process != process_) return;
  process_ = nullptr;
  // Deleted later because this runs inside a signal of that very object.
  process->deleteLater();
  if (pollTimer_) pollTimer_->stop();
  status_.reset();
  keepAwake_->set(false);
  addLog("Orva Bridge stopped (exit code " + std::to_string(code) + ")");
  if (wanted_) {
    message_ = explainExit(log_);
    scheduleRestart(startedAt_.msecsTo(QDateTime::currentDateTime()) / 1000.0);
  }
}

// start() checks wanted_ and process_ itself, so a timeout that finds either changed does nothing.
// restartAt_ holds the due time for display and is cleared when the timer fires.
void BridgeHost::scheduleRestart(double uptimeSeconds) {
  const int delay = backoff_.next(uptimeSeconds);
  state_ = HostState::restarting;
  restartAt_ = QDateTime::currentDateTime().addMSecs(delay);
  if (!restartTimer_) {
    restartTimer_ = new QTimer(this);
    restartTimer_->setSingleShot(true);
    connect(restartTimer_, &QTimer::timeout, this, [this] {
      restartAt_.reset();
      start();
    });
  }
  restartTimer_->start(delay);
  emit changed();
}

// Answers at once if the bridge runs or isn't wanted; otherwise waits for ready(), at most
// readyWait_. The result comes from the state afterwards, so a timeout, a failed start and a
// destroyed host all give false.
QCoro::Task<bool> BridgeHost::whenReady() {
  if (state_ == HostState::running && status_) co_return true;
  if (!wanted_) co_return false;
  QPointer<BridgeHost> self(this);
  co_await qCoro(this, &BridgeHost::ready, readyWait_);
  co_return self && self->state_ == HostState::running && self->status_.has_value();
}

void BridgeHost::watchSetup() {
  // Only the first watcher triggers a read at once; later ones share what the regular polls bring.
  if (setupWatchers_++ == 0) poll();
}

void BridgeHost::unwatchSetup() {
  if (setupWatchers_ > 0) --setupWatchers_;
}

QCoro::Task<> BridgeHost::stopProcess() {
  ChildProcess* process = process_;
  if (!process) co_return;
  QPointer<BridgeHost> self(this);
  process_ = nullptr;  // its end is no crash now
  if (pollTimer_) pollTimer_->stop();
  // jobActive() still works with process_ cleared, since it reads status_, which is reset only
  // further down. If the API call fails, the process is ended all the same.
  if (jobActive()) {
    try {
      co_await client_->stop();
    } catch (...) {
    }
    if (!self) co_return;
  }
  process->terminate();
  // After a polite request and 6 s without an end the process is killed, and then given up to 6 s
  // more to be gone.
  if (!co_await process->waitForExit(kStopGrace)) {
    process->kill();
    co_await process->waitForExit(kStopGrace);
  }
  process->deleteLater();
  if (!self) co_return;
  std::error_code ec;
  fs::remove(pidFile(), ec);
  status_.reset();
  setup_.reset();
  keepAwake_->set(false);
  resetClient();
  addLog("Orva stopped Orva Bridge");
}

QCoro::Task<> BridgeHost::stop() {
  QPointer<BridgeHost> self(this);
  // Cleared before the first wait, so a start() that comes in while the process is ending returns
  // without launching another.
  wanted_ = false;
  if (restartTimer_) restartTimer_->stop();
  restartAt_.reset();
  co_await stopProcess();
  if (!self) co_return;
  state_ = HostState::off;
  message_.reset();
  emit changed();
}

void BridgeHost::letGo() {
  wanted_ = false;
  if (restartTimer_) restartTimer_->stop();
  if (pollTimer_) pollTimer_->stop();
  // Without the connection its end no longer reaches exited(). The process and its pid file are
  // left alone, which is how endOrphan() finds it at the next launch.
  if (process_) process_->disconnect(this);
}

QCoro::Task<std::optional<std::string>> BridgeHost::update(HostSettings next) {
  const HostSettings old = settings();
  if (next == old) co_return std::nullopt;
  // During a burn only the name may change; turning the bridge off, or another share, port or
  // baud, is refused before anything is saved.
  if (process_ && jobActive() &&
      (!next.usb || next.share != old.share || next.port != old.port || next.baud != old.baud))
    co_return "That can change once the burn finishes.";
  QPointer<BridgeHost> self(this);
  // Saved before any stop or start, because writeConfig() takes its values from the stored
  // settings.
  next.save(prefs_);
  emit changed();
  if (!next.usb) {
    co_await stop();
    co_return std::nullopt;
  }
  // A running bridge takes a new port, baud or name through its API without a restart. A changed
  // share alters the address it listens on, which comes from the settings file read at a start, so
  // that case goes on to the restart below.
  if (process_ && next.share == old.share) {
    std::optional<std::string> note;
    std::optional<std::string> refused;
    // Named, not temporaries inside the await: GCC 12 destroys those twice.
    std::optional<std::string> serialPort, name;
    std::optional<int> baud;
    // Only fields that differ get a value: if just the baud went from 9600 to 115200, serialPort
    // and name stay empty.
    if (next.port != old.port) serialPort = next.port;
    if (next.baud != old.baud) baud = next.baud;
    if (next.name != old.name) name = next.name;
    try {
      auto saving = client_->saveSetup(serialPort, baud, name);
      note = co_await std::move(saving);
    } catch (const BridgeError& e) {
      refused = e.message();
    }
    if (!self) co_return std::nullopt;
    // A restart would end the burn: the new name waits in the settings for
    // the next start instead.
    if (refused && jobActive()) co_return refused;
    if (refused) {
      // The new settings file carries the change into a fresh start.
      co_await stopProcess();
      if (self) startWanted();
      co_return std::nullopt;
    }
    co_await poll();
    co_return note;
  }
  if (process_) {
    co_await stopProcess();
    if (!self) co_return std::nullopt;
  }
  // Reached with no process, as while a restart is pending, or after the old one was stopped;
  // either way the start is immediate and the backoff begins anew.
  startWanted();
  co_return std::nullopt;
}
