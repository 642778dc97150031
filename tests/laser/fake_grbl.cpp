/*
 * Puts the GRBL brain behind a loopback TCP socket, driven by Qt's event loop. Arriving bytes pass
 * through onReadyRead, where real-time bytes get their special handling, and consume() then runs
 * what is buffered one byte at a time, at once or paced by a timer. Answers leave through write(),
 * which drops them while silent and holds them back behind a delayed report; sendRaw goes round
 * both. Call listen() before a host connects, since it starts the clock that pacing and holds
 * measure by.
 */
#include "fake_grbl.h"

#include <sys/socket.h>

#include <cstdlib>
#include <limits>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "grbl/realtime.h"

FakeGrbl::FakeGrbl() {
  // Links the brain's hook to the test's own answerFor, which is looked up at each call and so may
  // be set at any time. Returning nothing leaves the answer to the brain.
  FakeGrblBrain::answerFor = [this](const std::string& line, size_t, int gcode) -> std::optional<std::string> {
    if (gcode == 0 || state == "Alarm" || !answerFor) return std::nullopt;
    const QByteArray answer = answerFor(gcode, QByteArray::fromStdString(line));
    if (answer.isEmpty()) return std::nullopt;
    return answer.toStdString() + "\r\n";
  };
  server_ = new QTcpServer(this);
  ticker_ = new QTimer(this);
  ticker_->setTimerType(Qt::PreciseTimer);
  ticker_->setInterval(1);
  QObject::connect(ticker_, &QTimer::timeout, this, [this] { onTick(); });
  QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
      if (client_) closeConnection();  // one client at a time: the newest wins
      client_ = s;
      client_->setParent(this);
      client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QObject::connect(client_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
      QObject::connect(client_, &QTcpSocket::disconnected, this, [this] {
        if (client_) client_->deleteLater();
        client_ = nullptr;
      });
      // Clears what the last connection left. The delay must go before the banner is written, or
      // write() would hold the banner back.
      clearBuffers();
      delay_ = Delay::none;
      delayLaterMs_ = 0;
      heldReport_.clear();
      heldAfter_.clear();
      write(banner + "\r\n");
    }
  });
}

FakeGrbl::~FakeGrbl() = default;

quint16 FakeGrbl::listen() {
  // Port 0 lets the system pick a free port, so it can be read only after this call.
  server_->listen(QHostAddress::LocalHost, 0);
  port_ = server_->serverPort();
  clock_.start();
  return port_;
}

void FakeGrbl::write(const std::string& bytes) {
  // Silence loses the bytes for good; a delay only keeps them for later.
  if (!client_ || silent_ || bytes.empty()) return;
  if (delay_ == Delay::holding) {
    heldAfter_ += bytes;
    return;
  }
  client_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  client_->flush();
}

void FakeGrbl::sendRaw(const QByteArray& bytes) {
  if (client_) {
    client_->write(bytes);
    client_->flush();
  }
}

void FakeGrbl::closeConnection() {
  if (!client_) return;
  QTcpSocket* c = client_;
  // Cleared before the close, because disconnectFromHost can emit disconnected at once; the
  // handler then finds nothing left to delete.
  client_ = nullptr;
  c->disconnectFromHost();
  c->deleteLater();
}

void FakeGrbl::resetConnection() {
  if (!client_) return;
  linger l{1, 0};  // closing with a zero linger time sends RST
  ::setsockopt(static_cast<int>(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  QTcpSocket* c = client_;
  client_ = nullptr;
  c->abort();
  c->deleteLater();
}

void FakeGrbl::delayNextReportUntil(char release, int laterMs) {
  // Only arms the delay: the next status query in onReadyRead fills the held report and starts the
  // holding.
  delay_ = Delay::armed;
  delayUntil_ = release;
  delayLaterMs_ = laterMs;
}

void FakeGrbl::releaseReport() {
  const std::string text = heldReport_ + heldAfter_;
  // Must be reset before write(), which would otherwise put the text back into heldAfter_.
  delay_ = Delay::none;
  heldReport_.clear();
  heldAfter_.clear();
  write(text);
  if (delayLaterMs_ <= 0) return;
  // The link is still busy with what came before: the rest waits behind it.
  delay_ = Delay::holding;
  // Zero marks the timed stage, which no byte can release. With laterMs at 200, the old report
  // leaves now and what is written in the next 200 ms follows together.
  delayUntil_ = 0;
  QTimer::singleShot(delayLaterMs_, this, [this] {
    // A new connection or a newly armed delay may have replaced this stage before the timer fires.
    if (delay_ != Delay::holding || delayUntil_ != 0) return;
    delayLaterMs_ = 0;
    releaseReport();
  });
}

void FakeGrbl::softReset() {
  std::string out;
  FakeGrblBrain::softReset(out);
  write(out);
}

void FakeGrbl::onReadyRead() {
  if (!client_) return;
  const QByteArray read = client_->readAll();
  const std::string bytes = inOnePass(std::string_view(read.constData(), static_cast<size_t>(read.size())));
  std::string out;
  for (const char ch : bytes) {
    // Answers gathered so far join the held ones first, so they stay behind the report and ahead
    // of the answer to this byte.
    if (delay_ == Delay::holding && delayUntil_ != 0 && ch == delayUntil_) {
      // The host has sent it, so the report reaches the host after it.
      write(out);
      out.clear();
      releaseReport();
    }
    if (grbl::isRealtimeByte(static_cast<unsigned char>(ch))) {
      // Comes before the state is recorded, so a hold whose time is up is noted as "Hold:0".
      settleHold();
      realTime.append(ch);
      stateAtRealTime.push_back(state);
      // A silent controller still records the byte but does nothing with it.
      if (silent_) continue;
      if (ch == grbl::kSoftReset)
        for (int i = 0; i < answersCrossingReset; ++i) out += "ok\r\n";
      if (decelerationFeed > 0) {
        if (ch == grbl::kCycleStart && state == "Hold:1") continue;  // GRBL waits for the hold to complete
        if (ch == grbl::kFeedHold && (state == "Run" || state == "Jog")) {
          const double accel = std::atof(settings[120].c_str());
          // Feed is per minute and acceleration per second squared: 3000 mm/min is 50 mm/s, which
          // at 500 mm/s² takes 0.1 s to stop. Without a positive acceleration the stop takes no
          // time.
          const double seconds = accel > 0 ? decelerationFeed / 60 / accel : 0;
          holdEndsAt_ = clock_.nsecsElapsed() + static_cast<qint64>(seconds * 1e9);
          state = "Hold:1";
          holdSettleQueries = std::numeric_limits<int>::max();  // the clock ends this hold, not the queries
          continue;
        }
      }
    }
    // Read before arrive(), which may change the state; the resume check below needs the old one.
    const bool held = state.rfind("Hold", 0) == 0;
    if (ch == grbl::kStatusQuery && delay_ == Delay::armed) {
      // Sent while the delay is only armed, so that earlier answers still go out ahead of the held
      // report.
      write(out);
      out.clear();
      arrive(ch, heldReport_);
      delay_ = Delay::holding;
      continue;
    }
    arrive(ch, out);
    // Resumed with nothing buffered: the planned moves go on.
    if (keepsMoving && held && ch == grbl::kCycleStart && state == "Idle") state = "Run";
  }
  write(out);
  overflows = FakeGrblBrain::overflows;
  maxRx = FakeGrblBrain::maxRx;
  runsWhileBuffered = bytesPerSecond > 0;
  // At rate 0 the buffer is emptied before returning, unless silence or a close asked for after a
  // line stops it.
  if (bytesPerSecond == 0) {
    while (buffered() > 0 && !silent_ && client_) consume();
  } else if (!ticker_->isActive()) {
    // Starts the measure now, so time before the first byte earns no budget.
    lastTick_ = clock_.nsecsElapsed();
    budget_ = 0;
    ticker_->start();
  }
}

// Runs only when a real-time byte comes, so the state stays "Hold:1" until the host sends one,
// even after the time is up.
void FakeGrbl::settleHold() {
  if (decelerationFeed > 0 && state == "Hold:1" && !holdEndsOnCue && clock_.nsecsElapsed() >= holdEndsAt_)
    state = "Hold:0";
}

void FakeGrbl::endHold() {
  if (state == "Hold:1") state = "Hold:0";
}

void FakeGrbl::finishMotion() {
  keepsMoving = false;
  if (state == "Run") state = "Idle";
}

void FakeGrbl::onTick() {
  const qint64 now = clock_.nsecsElapsed();
  const qint64 dt = now - lastTick_;
  lastTick_ = now;
  // lastTick_ has already moved on, so time spent silent or in a hold is not made up afterwards.
  if (silent_ || state.rfind("Hold", 0) == 0) return;  // an alarmed GRBL still reads and refuses lines
  if (buffered() == 0) {
    budget_ = 0;  // an idle link carries nothing; the time is lost
    return;
  }
  busyNanos += dt;
  // At 11520 bytes per second a 1 ms tick earns 11.52 bytes: 11 are consumed and 0.52 carries
  // over. A late tick earns more, so the rate holds on a busy machine.
  budget_ += static_cast<double>(dt) * bytesPerSecond / 1e9;
  size_t n = 0;
  while (budget_ >= 1 && n < buffered()) {
    budget_ -= 1;
    ++n;
  }
  for (size_t i = 0; i < n; ++i) {
    // The byte before may have ended a line that closes the link.
    if (!client_) return;
    consume();
  }
}

// Runs one byte; after a G-code line the test may have asked to lose the link.
void FakeGrbl::consume() {
  // Both counts are taken first, to tell afterwards whether this byte completed a line and whether
  // that line was G-code.
  const size_t before = FakeGrblBrain::lines.size();
  const int gcodeBefore = gcodeLines;
  std::string out;
  executeByte(out);
  ++consumedBytes;
  if (keepsMoving && gcodeLines != gcodeBefore && state == "Idle") state = "Run";
  write(out);
  if (FakeGrblBrain::lines.size() == before) return;
  lines.push_back(QByteArray::fromStdString(FakeGrblBrain::lines.back()));
  if (gcodeLines != gcodeBefore && gcodeLines == closeAfterLine && state != "Alarm")
    closeByReset ? resetConnection() : closeConnection();
}
