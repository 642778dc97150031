#pragma once
// The live connection to one bridge: its client, the last status it
// reported, whether it answered the last time it was asked, and every action
// on it done one way (busy, act, read the status again, a sentence or
// nothing). The status is polled only while some screen asks for it.
#include <QCoro/QCoroTask>
#include <QObject>

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "laser/bridge_client.h"
#include "laser/camera_feed.h"
#include "laser/job_pace.h"

class QTimer;

class BridgeController : public QObject {
  Q_OBJECT

 public:
  using Action = std::function<QCoro::Task<>(BridgeClient&)>;

  BridgeController(std::string host, bool isLocal, int port, QObject* parent = nullptr);
  ~BridgeController() override;

  BridgeClient& client() { return *client_; }
  const BridgeClient& client() const { return *client_; }
  // The bridge camera's picture, on this controller's client; ended with it.
  CameraFeed& camera() { return *camera_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  bool isLocal() const { return isLocal_; }
  const std::optional<BridgeStatus>& status() const { return status_; }
  bool reachable() const { return reachable_; }
  // While polled: no status has come for longer than staleAfter. A read the
  // bridge never answers fails only at its time limit; this says so sooner.
  bool isStatusStale(const QDateTime& now) const;
  static constexpr std::chrono::milliseconds staleAfter{3000};
  const std::optional<std::string>& error() const { return error_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& sendingName() const { return sendingName_; }
  const JobPace& pace() const { return pace_; }
  bool disposed() const { return disposed_; }
  int pollUsers() const { return pollUsers_; }
  // The time between one status read's end and the next one's start.
  static constexpr int kPollPauseMs = 500;

  // The first status read; raises its BridgeError.
  QCoro::Task<> connect();
  // Never raises: a failure shows as `reachable` false with `error`.
  QCoro::Task<> refresh();
  void startPolling();
  void stopPolling();
  QCoro::Task<std::optional<std::string>> perform(Action action);
  QCoro::Task<std::optional<std::string>> run(std::string name, JobLines lines);
  QCoro::Task<std::optional<std::string>> command(std::string line);
  void dispose();

 signals:
  void changed();

 private:
  void notify();
  void take(BridgeStatus status);
  void loop(int generation);

  std::unique_ptr<BridgeClient> client_;
  std::unique_ptr<CameraFeed> camera_;
  std::string host_;
  int port_;
  bool isLocal_;
  std::optional<BridgeStatus> status_;
  std::optional<QDateTime> statusTime_;  // when the last status came
  bool reachable_ = true;
  std::optional<std::string> error_;
  bool busy_ = false;
  std::optional<std::string> sendingName_;
  JobPace pace_;
  bool disposed_ = false;
  QTimer* pollTimer_ = nullptr;
  int pollUsers_ = 0;
  int generation_ = 0;
};
