#pragma once
// The application's HTTP client of one bridge: one request, one reply, one
// deadline, and either a record or a BridgeError whose message is a sentence
// for the user. Stop, pause and resume go out on a connection of their own,
// so they never wait behind an upload or a slow status read.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job_lines.h"
#include "json.h"
#include "laser/bridge_error.h"
#include "laser/bridge_records.h"

class QNetworkReply;

struct CameraFrame {
  long long frame = 0;
  QByteArray jpeg;
};

class BridgeClient {
 public:
  BridgeClient(const std::string& host, int port);
  ~BridgeClient();
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  const QString& baseAddress() const { return base_; }

  QCoro::Task<BridgeSetup> setup();
  // Only the given members are sent; the reply's note, if any.
  QCoro::Task<std::optional<std::string>> saveSetup(std::optional<std::string> serialPort, std::optional<int> baud,
                                                    std::optional<std::string> name);
  QCoro::Task<BridgeStatus> status();
  QCoro::Task<> stop();
  QCoro::Task<BridgeJob> startJob(std::string name, JobLines lines);
  QCoro::Task<> pause();
  QCoro::Task<> resume();
  // Every reply line, the final "ok" included; an "error:" line raises.
  QCoro::Task<std::vector<std::string>> command(std::string line);
  // None from a bridge without camera routes.
  QCoro::Task<std::optional<BridgeCamera>> camera();
  QCoro::Task<CameraFrame> cameraFrame(long long after);
  QCoro::Task<BridgeCamera> lockCameraFocus();
  // Drops every request in flight; no call may follow.
  void close();

  static QString base(const std::string& host, int port);
  // A transport failure in words, from the network layer's own text.
  static std::string describe(const QString& errorText, bool socketError);
  // The time a console line may take: homing runs long.
  static std::chrono::milliseconds commandTimeout(const std::string& line);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  QString base_;
};
