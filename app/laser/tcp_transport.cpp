#include "laser/tcp_transport.h"

#include <cerrno>
#include <set>

#include <QTcpSocket>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
const char* const kRefused =
    "The laser refused the connection. Check the port, and that ser2net or the bridge is running.";
const char* const kNotFound = "Can't find that address.";
const char* const kUnreachable =
    "Can't reach the laser. Check the address, and that this computer is on the same network.";
const char* const kLost = "The connection to the laser was lost.";
const char* const kPeerClosed = "The laser closed the connection";

// A silent peer is given up after about 5 + 3 × 2 = 11 s.
constexpr int kKeepAliveIdleSeconds = 5;
constexpr int kKeepAliveIntervalSeconds = 2;
constexpr int kKeepAliveProbes = 3;
// The status poll keeps a query in flight all the time, and keep-alive only
// probes an idle link; unacknowledged data on a dead link is bounded by the
// user time-out instead, so a pulled cable is noticed as quickly.
constexpr unsigned kUserTimeoutMs = 11000;

template <class T>
void setOption(qintptr fd, int level, int name, T value) {
  // A refused option leaves the connection as it is.
  (void)::setsockopt(static_cast<int>(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}
}  // namespace

TransportFailure TransportFailure::fromSocket(QAbstractSocket::SocketError error, const QString& errorString) {
  TransportFailure f;
  f.message = errorString;
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      f.code = ECONNREFUSED;
      break;
    case QAbstractSocket::HostNotFoundError:
      f.message = "Host lookup failed";
      f.osMessage = errorString;
      break;
    case QAbstractSocket::SocketTimeoutError:
      f.code = ETIMEDOUT;
      break;
    case QAbstractSocket::RemoteHostClosedError:
      f.code = EPIPE;
      break;
    default:
      break;
  }
  return f;
}

TcpTransport::TcpTransport(QString host, int port) : host_(std::move(host)), port_(port) {}

TcpTransport::~TcpTransport() { dropSocket(); }

void TcpTransport::start(Listener listener) {
  listener_ = std::move(listener);
  // No parent: the socket is only ever deleted later (it is often dropped
  // from inside its own signals), never directly with this object.
  socket_ = new QTcpSocket;
  connect(socket_, &QTcpSocket::connected, this, &TcpTransport::onConnected);
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    if (!socket_ || closed_ || ending_) return;
    const QByteArray bytes = socket_->readAll();
    if (!bytes.isEmpty()) deliver(TransportData{bytes});
  });
  connect(socket_, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
  connect(socket_, &QTcpSocket::disconnected, this,
          [this] { end(closedByUs_ ? std::nullopt : std::optional<QString>(kPeerClosed)); });
  socket_->connectToHost(host_, static_cast<quint16>(port_));
}

void TcpTransport::onConnected() {
  if (!socket_ || closed_) return;
  connected_ = true;
#ifndef _WIN32
  spare_ = ::fcntl(static_cast<int>(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
#endif
  tune();
  deliver(TransportConnected{});
}

void TcpTransport::tune() {
  const qintptr fd = socket_->socketDescriptor();
  if (fd < 0) return;
#ifdef _WIN32
  setOption<DWORD>(fd, 0xFFFF, 8, 1);  // SO_KEEPALIVE
  setOption<DWORD>(fd, 6, 1, 1);       // TCP_NODELAY
  setOption<DWORD>(fd, 6, 3, kKeepAliveIdleSeconds);
  setOption<DWORD>(fd, 6, 17, kKeepAliveIntervalSeconds);
  setOption<DWORD>(fd, 6, 16, kKeepAliveProbes);
#else
  setOption<int>(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  setOption<int>(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  setOption<int>(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  setOption<int>(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  setOption<int>(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  setOption<unsigned>(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
#endif
}

void TcpTransport::onError(QAbstractSocket::SocketError error) {
  if (!socket_ || closed_ || ending_) return;
  if (closedByUs_) {
    end(std::nullopt);
  } else if (error == QAbstractSocket::RemoteHostClosedError) {
    end(QString(kPeerClosed));
  } else {
    end(describe(TransportFailure::fromSocket(error, socket_->errorString())));
  }
}

QByteArray TcpTransport::unreadRest() {
  // Whatever arrived before the end still belongs to the conversation: the
  // answers to lines already run say where a job really stopped.
  QByteArray rest = socket_ ? socket_->readAll() : QByteArray();
#ifndef _WIN32
  if (spare_ >= 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(spare_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      rest.append(chunk, static_cast<qsizetype>(n));
    }
  }
#endif
  return rest;
}

void TcpTransport::end(std::optional<QString> reason) {
  if (closed_ || ending_) return;
  ending_ = true;
  QByteArray rest = unreadRest();
  auto finish = [this, rest = std::move(rest), reason = std::move(reason)] {
    if (!rest.isEmpty()) deliver(TransportData{rest});
    deliver(TransportClosed{reason});
  };
  // A write that finds the peer gone happens in the middle of the caller's
  // own handling (of answers, say, each making room for the next line): the
  // close reaches it after that handling, never from inside the write.
  if (sending_) QTimer::singleShot(0, this, std::move(finish));
  else finish();
}

void TcpTransport::send(const QByteArray& bytes) {
  if (!socket_ || closed_ || ending_ || !connected_) return;
  sending_ = true;
  const bool written = socket_->write(bytes) >= 0;
  // Real-time bytes and lines leave now rather than on the next loop turn.
  if (written && !ending_) socket_->flush();
  if (!written && !ending_) end(describe(TransportFailure::fromSocket(socket_->error(), socket_->errorString())));
  sending_ = false;
}

void TcpTransport::close() {
  if (closedByUs_) return;
  closedByUs_ = true;
  dropSocket();
  if (!closed_ && listener_) {
    // The destroyed socket raises nothing more, so its close event (without
    // a reason) comes on the next turn, never from inside this call.
    QTimer::singleShot(0, this, [this] {
      if (!closed_) deliver(TransportClosed{});
    });
  }
}

void TcpTransport::dropSocket() {
#ifndef _WIN32
  if (spare_ >= 0) ::close(spare_);
#endif
  spare_ = -1;
  if (!socket_) return;
  QTcpSocket* s = socket_;
  socket_ = nullptr;
  s->disconnect(this);
  s->abort();
  s->deleteLater();
}

void TcpTransport::deliver(const TransportEvent& event) {
  if (closed_) return;
  if (std::holds_alternative<TransportClosed>(event)) {
    closed_ = true;
    dropSocket();
  }
  if (listener_) listener_(event);
}

QString TcpTransport::describe(const TransportFailure& f) {
  if (f.kind == TransportFailure::Kind::timeout) return kUnreachable;
  if (f.kind == TransportFailure::Kind::other) return f.message;
  const QString text = (f.message + " " + f.osMessage).toLower();
  auto in = [&](std::initializer_list<int> codes) {
    if (!f.code) return false;
    for (int c : codes)
      if (c == *f.code) return true;
    return false;
  };
  auto has = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (text.contains(QLatin1String(w))) return true;
    return false;
  };
  // The numbers are those of Linux, macOS and Windows for the same conditions.
  if (in({111, 61, 10061}) || has({"refused"})) return kRefused;
  if (has({"host lookup", "nodename", "no such host", "name or service"})) return kNotFound;
  if (in({110, 60, 10060, 113, 65, 10065, 101, 51, 10051, 112, 64, 10064, 100, 50, 10050}) ||
      has({"timed out", "unreachable"}))
    return kUnreachable;
  if (in({104, 54, 10054, 32, 107, 57, 10057, 10053}) || has({"reset", "broken pipe"})) return kLost;
  if (!f.osMessage.isEmpty()) return f.osMessage;
  return f.message;
}
