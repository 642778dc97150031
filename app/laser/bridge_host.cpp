#include "laser/bridge_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include "executable_folder.h"
#include "interrupt_watch.h"
#include "json.h"
#include "json_file.h"
#include "prefs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr size_t kLogLines = 200;
constexpr int kBackoffCapMs = 60'000;
constexpr double kStableSeconds = 60;
constexpr auto kStopGrace = 6s;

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

// Linux's own answer to "is that process id the bridge?": its command line.
bool isBridge(long pid) {
  const std::string cmdline = readText("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  return fs::path(first).filename().string().find("orva-bridge") != std::string::npos;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

HostSettings HostSettings::read(const Prefs& prefs) {
  HostSettings s;
  s.usb = prefs.flag("usb.on").value_or(false);
  s.port = prefs.text("usb.port").value_or("");
  s.baud = static_cast<int>(prefs.number("usb.baud").value_or(0));
  s.name = prefs.text("usb.name").value_or(defaultName());
  s.share = prefs.flag("usb.share").value_or(true);
  return s;
}

std::string HostSettings::defaultName() {
  std::string host = QHostInfo::localHostName().toStdString();
  if (const auto dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  const auto b = host.find_first_not_of(' '), e = host.find_last_not_of(' ');
  host = b == std::string::npos ? "" : host.substr(b, e - b + 1);
  return host.empty() ? "Orva" : "Orva on " + host;
}

int RestartBackoff::next(double uptimeSeconds) {
  if (uptimeSeconds >= kStableSeconds) attempts = 0;
  const long long delay = 1000LL << std::min(attempts, 16);
  ++attempts;
  return static_cast<int>(std::min<long long>(delay, kBackoffCapMs));
}

BridgeHost::BridgeHost(fs::path appFolder, Prefs& prefs) : appFolder_(std::move(appFolder)), prefs_(prefs) {}

BridgeHost::~BridgeHost() {
  if (logSink_) ::close(*logSink_);
}

std::optional<fs::path> BridgeHost::findBinary() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("ORVA_BRIDGE")) candidates.emplace_back(env);
  const fs::path folder = executableFolder();
  candidates.push_back(folder / kBinary);
  candidates.push_back(folder / "lib" / kBinary);
  candidates.push_back(folder / ".." / "Helpers" / kBinary);
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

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
  const std::string rest = std::regex_replace(last, std::regex("^\\d\\d:\\d\\d:\\d\\d "), "");
  return rest.empty() ? "Orva Bridge stopped." : "Orva Bridge stopped: " + rest;
}

std::string BridgeHost::config(const std::string& oldText, const HostSettings& s) {
  Json old = Json::parse(oldText, nullptr, false);
  if (old.is_discarded() || !old.is_object()) old = Json::object();
  old["serialPort"] = s.port;
  old["baud"] = s.baud;
  old["httpAddr"] = s.share ? ":8023" : "127.0.0.1:8023";
  old["rawAddr"] = "";
  old["name"] = s.name;
  old["setupDone"] = true;
  return old.dump(2) + "\n";
}

void BridgeHost::addLog(const std::string& raw) {
  std::string line = std::regex_replace(raw, std::regex("^\\d{4}/\\d\\d/\\d\\d "), "");
  if (line.find_first_not_of(" \t\r\n") == std::string::npos) return;
  log_.push_back(line);
  if (log_.size() > kLogLines) log_.erase(log_.begin(), log_.end() - kLogLines);
  if (logSink_) {
    const std::string out = raw + "\n";
    [[maybe_unused]] ssize_t n = ::write(*logSink_, out.data(), out.size());
  }
  emit changed();
}

QCoro::Task<> BridgeHost::endOrphan() {
  try {
    const std::string text = readText(pidFile());
    const long pid = std::stol(text);
    if (pid > 0 && isBridge(pid)) {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      for (int i = 0; i < 30 && isBridge(pid); ++i) co_await QCoro::sleepFor(200ms);
    }
  } catch (...) {
    // No readable process id: nothing was left over.
  }
  std::error_code ec;
  fs::remove(pidFile(), ec);
}

QCoro::Task<> BridgeHost::launch() {
  QPointer<BridgeHost> self(this);
  InterruptWatch::install([self] {
    if (!self) {
      QCoreApplication::exit(0);
      return;
    }
    QCoro::connect(self->stop(), self.data(), [] { QCoreApplication::exit(0); });
  });
  co_await endOrphan();
  if (settings().usb) startWanted();
}

void BridgeHost::startWanted() {
  wanted_ = true;
  if (restartTimer_) restartTimer_->stop();
  restartAt_.reset();
  backoff_.reset();
  start();
}

void BridgeHost::start() {
  if (!wanted_ || process_) return;
  const auto binary = findBinary();
  if (!binary) {
    state_ = HostState::missing;
    message_ = "This copy of Orva doesn't include Orva Bridge.";
    emit changed();
    return;
  }
  state_ = HostState::starting;
  emit changed();
  try {
    fs::create_directories(folder());
    JsonFile::writeAtomically(configFile(), config(readText(configFile()), settings()));
    ::chmod(configFile().c_str(), 0600);  // it may hold the MQTT password
    if (!logSink_) {
      int fd = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("can't open " + logFile().string());
      logSink_ = fd;
    }
    auto* process = new QProcess(this);
    process->setWorkingDirectory(QString::fromStdString(folder().string()));
    process->setProgram(QString::fromStdString(binary->string()));
    process->setArguments({"-config", QString::fromStdString(configFile().string())});
    process->start();
    if (!process->waitForStarted(5000)) {
      const std::string why = process->errorString().toStdString();
      delete process;
      throw std::runtime_error(why);
    }
    process_ = process;
    startedAt_ = QDateTime::currentDateTime();
    addLog(std::string("Orva started Orva Bridge (") +
           (settings().share ? "shared on the network" : "this computer only") + ")");
    try {
      JsonFile::writeAtomically(pidFile(), std::to_string(process->processId()));
    } catch (...) {
    }
    auto readLines = [this, process](QProcess::ProcessChannel channel) {
      process->setReadChannel(channel);
      while (process->canReadLine()) {
        QByteArray line = process->readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        addLog(QString::fromUtf8(line).toStdString());
      }
    };
    connect(process, &QProcess::readyReadStandardOutput, this,
            [readLines] { readLines(QProcess::StandardOutput); });
    connect(process, &QProcess::readyReadStandardError, this,
            [readLines] { readLines(QProcess::StandardError); });
    connect(process, &QProcess::finished, this, [this, process](int code) { exited(process, code); });
  } catch (const std::exception& e) {
    message_ = std::string("Orva Bridge couldn't start: ") + e.what();
    scheduleRestart(0);
  }
}

void BridgeHost::exited(QProcess* process, int code) {
  if (process != process_) return;
  process_ = nullptr;
  process->deleteLater();
  addLog("Orva Bridge stopped (exit code " + std::to_string(code) + ")");
  if (wanted_) {
    message_ = explainExit(log_);
    scheduleRestart(startedAt_.msecsTo(QDateTime::currentDateTime()) / 1000.0);
  }
}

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

QCoro::Task<> BridgeHost::stop() {
  wanted_ = false;
  if (restartTimer_) restartTimer_->stop();
  restartAt_.reset();
  if (QProcess* process = process_) {
    process_ = nullptr;  // its end is no crash now
    process->terminate();
    const bool ended = co_await qCoro(process).waitForFinished(kStopGrace);
    if (!ended) {
      process->kill();
      co_await qCoro(process).waitForFinished(kStopGrace);
    }
    process->deleteLater();
    std::error_code ec;
    fs::remove(pidFile(), ec);
    addLog("Orva stopped Orva Bridge");
  }
  state_ = HostState::off;
  message_.reset();
  emit changed();
}
