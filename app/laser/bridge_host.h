#pragma once
// Runs the bridge program beside the application when the user's laser is
// plugged into this computer ("usb.on"), and talks to it over HTTP on this
// computer exactly as to a bridge elsewhere: it writes the bridge's settings
// file before every start, keeps a short log and a log file of its output,
// reads its status every 2 s, restarts it with a growing delay when it ends
// on its own, stops it cleanly (a running job first, through the API), ends
// one left behind by an earlier run, keeps the computer awake while it burns,
// and refuses changes that would disturb a burn.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "laser/bridge_records.h"

class BridgeClient;
class ChildProcess;
class KeepAwake;
class Prefs;
class QTimer;

enum class HostState { off, missing, starting, running, restarting };

struct HostSettings {
  bool usb = false;
  std::string port;
  int baud = 0;
  std::string name;
  bool share = true;

  static HostSettings read(const Prefs& prefs);
  void save(Prefs& prefs) const;
  static std::string defaultName();
  friend bool operator==(const HostSettings&, const HostSettings&) = default;
};

// Delays between restarts of a program that keeps ending: 1, 2, 4 ... 60 s,
// counting again after a run of a minute or more.
struct RestartBackoff {
  int attempts = 0;
  int next(double uptimeSeconds);  // milliseconds
  void reset() { attempts = 0; }
};

class BridgeHost : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultPort = 8023;

  BridgeHost(std::filesystem::path appFolder, Prefs& prefs);
  ~BridgeHost() override;

  // Tests run several bridges side by side, each on a port of its own, and
  // keep the desktop's sleep settings out of it. Before `launch`.
  void usePort(int port);
  void useKeepAwake(std::unique_ptr<KeepAwake> keepAwake);
  // Tests look for the program beside another program than themselves, and
  // give up on a bridge that never answers sooner than the user would.
  void useProgramFolder(std::filesystem::path folder) { programFolder_ = std::move(folder); }
  void useReadyWait(std::chrono::milliseconds wait) { readyWait_ = wait; }
  int port() const { return port_; }

  HostSettings settings() const { return HostSettings::read(prefs_); }
  HostState state() const { return state_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<QDateTime>& restartAt() const { return restartAt_; }
  const std::vector<std::string>& log() const { return log_; }
  const std::optional<BridgeStatus>& status() const { return status_; }
  const std::optional<BridgeSetup>& setup() const { return setup_; }
  bool hasProcess() const { return process_ != nullptr; }
  std::optional<int> processId() const;
  bool jobActive() const;
  const KeepAwake& keepAwake() const { return *keepAwake_; }

  QCoro::Task<> launch();
  QCoro::Task<> stop();
  // None, or the bridge's note or a refusal, for the user.
  QCoro::Task<std::optional<std::string>> update(HostSettings settings);
  QCoro::Task<bool> whenReady();
  void watchSetup();
  void unwatchSetup();
  // Reads the status once (the quit guard wants it current).
  QCoro::Task<> poll();
  // The session is ending: the bridge goes on serving the laser by itself.
  void letGo();

  std::filesystem::path folder() const { return appFolder_ / "bridge"; }
  std::filesystem::path configFile() const { return folder() / "config.json"; }
  std::filesystem::path logFile() const { return folder() / "bridge.log"; }
  std::filesystem::path pidFile() const { return folder() / "bridge.pid"; }

  static std::optional<std::filesystem::path> findBinary();
  // The same, beside a program in that folder.
  static std::optional<std::filesystem::path> findBinary(const std::filesystem::path& programFolder);
  static std::string explainExit(const std::vector<std::string>& log);
  // The bridge's settings file: the old one's keys kept, ours set.
  static std::string config(const std::string& oldText, const HostSettings& settings, int port = kDefaultPort);
  // Whether that process is our bridge program, by its executable.
  static bool isBridge(long pid);

 signals:
  void changed();
  // The first good status after a start: `whenReady` waiters go on.
  void ready();

 private:
  void startWanted();
  void start();
  void exited(ChildProcess* process, int code);
  void scheduleRestart(double uptimeSeconds);
  void addLog(const std::string& line);
  void resetClient();
  QCoro::Task<> stopProcess();
  QCoro::Task<> endOrphan();
  void writeConfig();

  std::filesystem::path appFolder_;
  Prefs& prefs_;
  int port_ = kDefaultPort;
  std::optional<std::filesystem::path> programFolder_;
  std::chrono::milliseconds readyWait_{10'000};
  HostState state_ = HostState::off;
  std::optional<std::string> message_;
  std::optional<QDateTime> restartAt_;
  std::vector<std::string> log_;
  std::optional<BridgeStatus> status_;
  std::optional<BridgeSetup> setup_;
  bool wanted_ = false;
  ChildProcess* process_ = nullptr;
  QDateTime startedAt_ = QDateTime::currentDateTime();
  QTimer* restartTimer_ = nullptr;
  QTimer* pollTimer_ = nullptr;
  int setupWatchers_ = 0;
  std::optional<int> logSink_;
  RestartBackoff backoff_;
  std::unique_ptr<KeepAwake> keepAwake_;
  std::unique_ptr<BridgeClient> client_;
  bool starting_ = false;
};
