#include "fake_grbl.h"

#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
bool isRealTime(unsigned char c) { return c == '?' || c == '!' || c == '~' || c == 0x18 || c >= 0x80; }
}  // namespace

FakeGrbl::FakeGrbl() {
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
      rx_.clear();
      line_.clear();
      write(banner.toUtf8() + "\r\n");
    }
  });
}

FakeGrbl::~FakeGrbl() = default;

quint16 FakeGrbl::listen() {
  server_->listen(QHostAddress::LocalHost, 0);
  port_ = server_->serverPort();
  clock_.start();
  return port_;
}

void FakeGrbl::write(const QByteArray& bytes) {
  if (!client_ || silent_) return;
  client_->write(bytes);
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

void FakeGrbl::softReset() {
  rx_.clear();
  line_.clear();
  if (state != "Alarm") state = "Idle";
  write("\r\n" + banner.toUtf8() + "\r\n");
}

void FakeGrbl::onReadyRead() {
  if (!client_) return;
  const QByteArray bytes = client_->readAll();
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (isRealTime(c)) {
      realTime.append(ch);
      stateAtRealTime.push_back(state);
      if (silent_) continue;
      switch (c) {
        case '?': ++statusQueries; statusReport(); break;
        case '!':
          if (state == "Run" || state == "Jog" || state == "Idle") {
            state = holdSettleQueries > 0 && state != "Idle" ? "Hold:1" : "Hold:0";
            holdQueries_ = 0;
          }
          break;
        case '~':
          if (state.startsWith("Hold")) state = rx_.isEmpty() && line_.isEmpty() ? "Idle" : "Run";
          break;
        case 0x18:
          for (int i = 0; i < answersCrossingReset; ++i) write("ok\r\n");
          softReset();
          break;
        default: break;
      }
      continue;
    }
    rx_.append(ch);
  }
  if (rx_.size() > rxCapacity) ++overflows;
  if (rx_.size() > maxRx) maxRx = static_cast<int>(rx_.size());
  if (bytesPerSecond == 0) {
    while (!rx_.isEmpty() && !silent_ && client_) {
      const char c = rx_.front();
      rx_.remove(0, 1);
      consume(c);
    }
  } else if (!ticker_->isActive()) {
    lastTick_ = clock_.nsecsElapsed();
    budget_ = 0;
    ticker_->start();
  }
}

void FakeGrbl::onTick() {
  const qint64 now = clock_.nsecsElapsed();
  const qint64 dt = now - lastTick_;
  lastTick_ = now;
  if (silent_ || state.startsWith("Hold")) return;  // an alarmed GRBL still reads and refuses lines
  if (rx_.isEmpty()) {
    budget_ = 0;  // an idle link carries nothing; the time is lost
    return;
  }
  busyNanos += dt;
  budget_ += static_cast<double>(dt) * bytesPerSecond / 1e9;
  qsizetype n = 0;
  while (budget_ >= 1 && n < rx_.size()) {
    budget_ -= 1;
    ++n;
  }
  const QByteArray taken = rx_.left(n);
  rx_.remove(0, n);
  for (char c : taken) {
    if (!client_) return;
    consume(c);
  }
}

void FakeGrbl::consume(char c) {
  ++consumedBytes;
  if (c == '\n') {
    QByteArray l = line_.trimmed();
    line_.clear();
    lines.push_back(l);
    processLine(l);
  } else if (c != '\r') {
    line_.append(c);
  }
}

void FakeGrbl::processLine(const QByteArray& line) {
  if (line.isEmpty()) return;
  if (line == "$I") {
    write("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
  } else if (line == "$$") {
    QByteArray out;
    for (const auto& [n, v] : settings) out += "$" + QByteArray::number(n) + "=" + v.toUtf8() + "\r\n";
    write(out + "ok\r\n");
  } else if (line == "$X") {
    if (state == "Alarm") state = "Idle";
    write("[MSG:Caution: Unlocked]\r\nok\r\n");
  } else if (line == "$H") {
    state = "Idle";
    write("ok\r\n");
  } else if (line.startsWith("$J=")) {
    write(state == "Alarm" ? "error:9\r\n" : "ok\r\n");
  } else if (line.startsWith("$")) {
    write("error:3\r\n");
  } else {
    ++gcodeLines;
    if (state == "Alarm") {
      write("error:9\r\n");
      return;
    }
    if (state == "Idle" && bytesPerSecond > 0) state = "Run";
    QByteArray answer = answerFor ? answerFor(gcodeLines, line) : QByteArray();
    write((answer.isEmpty() ? QByteArray("ok") : answer) + "\r\n");
    if (gcodeLines == closeAfterLine) {
      closeConnection();
      return;
    }
    if (state == "Run" && rx_.isEmpty()) state = "Idle";
  }
}

void FakeGrbl::statusReport() {
  if (state == "Hold:1" && ++holdQueries_ > holdSettleQueries) state = "Hold:0";
  QByteArray r = "<" + state.toUtf8();
  r += "|MPos:" + QByteArray::number(mx, 'f', 3) + "," + QByteArray::number(my, 'f', 3) + "," +
       QByteArray::number(mz, 'f', 3);
  r += "|Bf:15," + QByteArray::number(rxCapacity + 1 - rx_.size());
  r += "|FS:" + QByteArray(state == "Run" ? "3000,1000" : "0,0");
  if (reports_ % wcoEvery == 0)
    r += "|WCO:" + QByteArray::number(wx, 'f', 3) + "," + QByteArray::number(wy, 'f', 3) + "," +
         QByteArray::number(wz, 'f', 3);
  else if (reports_ % wcoEvery == 1)
    r += "|Ov:100,100,100";
  ++reports_;
  write(r + ">\r\n");
}
