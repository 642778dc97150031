#pragma once
// The fake GRBL 1.1 controller (FakeGrblBrain) on a loopback TCP port, for
// the laser tests and benchmarks. It counts every overflow of GRBL's 127-byte
// receive buffer, consumes lines at once or at a serial link's byte rate, and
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

#include "fake_grbl_brain.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

class FakeGrbl : public QObject, public FakeGrblBrain {
 public:
  FakeGrbl();
  ~FakeGrbl() override;

  quint16 listen();  // on 127.0.0.1, a free port
  quint16 port() const { return port_; }

  // The brain's settings (banner, settings, state, position, work offset,
  // wcoEvery, holdSettleQueries) change before or between exchanges.
  int bytesPerSecond = 0;  // 0 consumes at once
  // The answer to the n-th G-code line (1-based); "ok" when it gives nothing.
  std::function<QByteArray(int n, const QByteArray& line)> answerFor;

  int closeAfterLine = 0;        // closes right after answering that G-code line
  bool closeByReset = false;     // ... with a reset rather than an orderly close
  int answersCrossingReset = 0;  // "ok"s sent just before a 0x18 takes effect

  // A head with mass. With a feed set, a feed hold while moving decelerates
  // from that feed (mm/min, the feed a moving report shows) at the $120
  // acceleration: "Hold:1" until the time to stop has passed, "Hold:0"
  // after, and a cycle start in "Hold:1" is ignored, as GRBL 1.1 does.
  double decelerationFeed = 0;
  // Set, the hold lasts until endHold() instead of the time to stop: a test
  // that must act during "Hold:1" decides when it ends, however late the
  // application's reports come on a busy machine.
  bool holdEndsOnCue = false;
  void endHold();
  // The planner's moves outlast the receive buffer: after its last line is
  // answered the head goes on moving ("Run") until finishMotion().
  bool keepsMoving = false;
  void finishMotion();

  // Faults.
  void closeConnection();
  void resetConnection();  // a TCP reset (RST)
  void setSilent(bool silent) { silent_ = silent; }
  void softReset();  // as after 0x18: buffer cleared, banner again
  void sendRaw(const QByteArray& bytes);
  // A report still on its way when the host sends something else, as over
  // a slow serial line behind a network adapter. The answer to the next "?"
  // shows the state of the moment it came, and it and everything sent after
  // it wait until the realtime byte `release` has come; what the controller
  // sends after that comes `laterMs` behind the old report.
  void delayNextReportUntil(char release, int laterMs = 0);
  bool reportDelayed() const { return delay_ == Delay::holding; }

  // What happened.
  std::vector<QByteArray> lines;             // every complete line received, in order
  QByteArray realTime;                       // every real-time byte, in the order GRBL took them
  std::vector<std::string> stateAtRealTime;  // the state when each real-time byte came
  std::atomic<int> overflows{0};
  std::atomic<int> maxRx{0};
  std::atomic<long long> consumedBytes{0};
  std::atomic<long long> busyNanos{0};  // time the link had bytes to carry
  bool connected() const { return client_ != nullptr; }

 private:
  void onReadyRead();
  void onTick();
  void consume();
  void write(const std::string& bytes);
  void settleHold();
  void releaseReport();

  QTcpServer* server_ = nullptr;
  QTcpSocket* client_ = nullptr;
  QTimer* ticker_ = nullptr;
  quint16 port_ = 0;
  bool silent_ = false;
  double budget_ = 0;
  QElapsedTimer clock_;
  qint64 lastTick_ = 0;
  qint64 holdEndsAt_ = 0;  // on clock_, when a decelerating hold comes to rest
  enum class Delay { none, armed, holding };
  Delay delay_ = Delay::none;
  char delayUntil_ = 0;
  int delayLaterMs_ = 0;
  std::string heldReport_, heldAfter_;
};
