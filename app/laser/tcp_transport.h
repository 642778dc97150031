#pragma once
// The byte pipe of a direct connection: one TCP client connection to a
// networked GRBL laser. It connects once, reports what happens as events and
// turns every connection error into a plain sentence. It never reconnects;
// the machine makes a new transport for each attempt.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

struct TransportConnected {};
struct TransportData {
  QByteArray bytes;
};
struct TransportClosed {
  std::optional<QString> reason;  // none when this side closed
};
using TransportEvent = std::variant<TransportConnected, TransportData, TransportClosed>;

// A connection error as the describing rules see it.
struct TransportFailure {
  enum class Kind { socket, timeout, other };
  Kind kind = Kind::socket;
  QString message;          // the error's own text
  QString osMessage;        // the operating system's text, empty when absent
  std::optional<int> code;  // the operating system's error number

  // The failure behind a socket error as Qt reports it.
  static TransportFailure fromSocket(QAbstractSocket::SocketError error, const QString& errorString);
};

class TcpTransport : public QObject {
  Q_OBJECT
 public:
  using Listener = std::function<void(const TransportEvent&)>;

  TcpTransport(QString host, int port);
  ~TcpTransport() override;

  // Begins connecting; every outcome arrives through the listener. Once.
  virtual void start(Listener listener);
  // Does nothing when not connected or already closed.
  virtual void send(const QByteArray& bytes);
  // A close event that follows carries no reason.
  virtual void close();

  static QString describe(const TransportFailure& failure);

  const QString& host() const { return host_; }
  int port() const { return port_; }

 private:
  void deliver(const TransportEvent& event);
  void onConnected();
  void onError(QAbstractSocket::SocketError error);
  // The peer's last bytes, then the close; later when it happens in a send.
  void end(std::optional<QString> reason);
  QByteArray unreadRest();
  void tune();
  void dropSocket();

  QString host_;
  int port_;
  QTcpSocket* socket_ = nullptr;  // deleted later, never directly; none once closed
  bool connected_ = false;
  Listener listener_;
  bool closed_ = false;
  bool closedByUs_ = false;
  bool ending_ = false;   // the close is known, and delivered on the next turn
  bool sending_ = false;  // inside send(): the caller is in the middle of its own work
  // A second descriptor of the socket: Qt closes its own at a failed write,
  // and the bytes the peer sent before it went are still read from this one.
  int spare_ = -1;
};
