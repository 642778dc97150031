#pragma once
// Runs the bridge program beside the application when the user's laser is
// plugged into this computer ("usb.on"). This part covers what start-up and
// quitting need: the interrupt handler, ending a bridge left over from an
// earlier run, starting the program with its settings file and stopping it.
// Status reading and the set-up panel's calls join with the bridge client.
#include <QDateTime>
#include <QObject>
#include <QCoro/QCoroTask>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class Prefs;
class QProcess;
class QTimer;

enum class HostState { off, missing, starting, running, restarting };

struct HostSettings {
  bool usb = false;
  std::string port;
  int baud = 0;
  std::string name;
  bool share = true;

  static HostSettings read(const Prefs& prefs);
  static std::string defaultName();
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
  BridgeHost(std::filesystem::path appFolder, Prefs& prefs);
  ~BridgeHost() override;

  HostSettings settings() const { return HostSettings::read(prefs_); }
  HostState state() const { return state_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::vector<std::string>& log() const { return log_; }

  QCoro::Task<> launch();
  QCoro::Task<> stop();

  std::filesystem::path folder() const { return appFolder_ / "bridge"; }
  std::filesystem::path configFile() const { return folder() / "config.json"; }
  std::filesystem::path logFile() const { return folder() / "bridge.log"; }
  std::filesystem::path pidFile() const { return folder() / "bridge.pid"; }

  static std::optional<std::filesystem::path> findBinary();
  static std::string explainExit(const std::vector<std::string>& log);
  // The bridge's settings file: the old one's keys kept, ours set.
  static std::string config(const std::string& oldText, const HostSettings& settings);

 signals:
  void changed();

 private:
  void startWanted();
  void start();
  void exited(QProcess* process, int code);
  void scheduleRestart(double uptimeSeconds);
  void addLog(const std::string& line);
  QCoro::Task<> endOrphan();

  std::filesystem::path appFolder_;
  Prefs& prefs_;
  HostState state_ = HostState::off;
  std::optional<std::string> message_;
  std::optional<QDateTime> restartAt_;
  std::vector<std::string> log_;
  bool wanted_ = false;
  QProcess* process_ = nullptr;
  QDateTime startedAt_ = QDateTime::currentDateTime();
  QTimer* restartTimer_ = nullptr;
  std::optional<int> logSink_;
  RestartBackoff backoff_;
};
