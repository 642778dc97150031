#pragma once
// A fake GRBL 1.1 controller on a loopback TCP port, for the laser tests and
// benchmarks. It keeps GRBL's 127-byte receive buffer and counts every
// overflow, consumes lines at once or at a serial link's byte rate, answers
// "ok"/"error:N", "$$", "$I", status reports with WCO and overrides, and
// fails on demand (close, silence, reset, alarm).
//
// All of it runs on the thread the object lives in; call listen() there.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

class FakeGrbl : public QObject {
 public:
  static constexpr int rxCapacity = 127;

  FakeGrbl();
  ~FakeGrbl() override;

  quint16 listen();  // on 127.0.0.1, a free port
  quint16 port() const { return port_; }

  // Settings; change before or between exchanges.
  QString banner = "Grbl 1.1h ['$' for help]";
  std::map<int, QString> settings = {{0, "10"}, {30, "255"}, {110, "6000"}, {120, "500"}, {130, "400"}, {131, "300"}};
  QString state = "Idle";
  double mx = 0, my = 0, mz = 0;     // machine position
  double wx = 0, wy = 0, wz = 0;     // work offset, sent as WCO
  int wcoEvery = 10;                 // WCO in the first report and then every n-th
  int bytesPerSecond = 0;            // 0 consumes at once
  int holdSettleQueries = 0;         // status queries answered "Hold:1" before "Hold:0"
  // The answer to the n-th G-code line (1-based); "ok" when it gives nothing.
  std::function<QByteArray(int n, const QByteArray& line)> answerFor;

  int closeAfterLine = 0;            // closes right after answering that G-code line
  int answersCrossingReset = 0;      // "ok"s sent just before a 0x18 takes effect

  // Faults.
  void closeConnection();
  void resetConnection();  // a TCP reset (RST)
  void setSilent(bool silent) { silent_ = silent; }
  void softReset();        // as after 0x18: buffer cleared, banner again
  void sendRaw(const QByteArray& bytes);

  // What happened.
  std::vector<QByteArray> lines;  // every complete line received, in order
  QByteArray realTime;            // every real-time byte, in order
  std::vector<QString> stateAtRealTime;  // the state when each real-time byte came
  int gcodeLines = 0;
  std::atomic<int> overflows{0};
  std::atomic<int> maxRx{0};
  std::atomic<long long> consumedBytes{0};
  std::atomic<long long> busyNanos{0};  // time the link had bytes to carry
  bool connected() const { return client_ != nullptr; }
  int statusQueries = 0;

 private:
  void onReadyRead();
  void onTick();
  void consume(char c);
  void processLine(const QByteArray& line);
  void statusReport();
  void write(const QByteArray& bytes);

  QTcpServer* server_ = nullptr;
  QTcpSocket* client_ = nullptr;
  QTimer* ticker_ = nullptr;
  quint16 port_ = 0;
  QByteArray rx_;    // the receive buffer
  QByteArray line_;  // the line being executed
  bool silent_ = false;
  int reports_ = 0;
  int holdQueries_ = 0;
  double budget_ = 0;
  QElapsedTimer clock_;
  qint64 lastTick_ = 0;
};
