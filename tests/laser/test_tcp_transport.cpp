/*
 * Checks the sentences TcpTransport gives the user for a failure, then runs the transport itself
 * over real sockets. The sentence tests are pure calls to describe, with failures built by hand or
 * from Qt's socket errors. The connection tests share a fixture: a loopback server whose accepted
 * socket plays the laser, and a recorder that stores what the transport reports. Everything runs
 * on one event loop, so a test acts, waits with waitUntil until the recorder or the peer shows the
 * effect, and only then checks. A connection ends in exactly one close event, with a reason when
 * the other side or the network ended it and none when this side did.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>

#include <QTcpServer>
#include <QTcpSocket>

#include "case_names.h"
#include "laser/tcp_transport.h"
#include "laser_test_support.h"

namespace {
const QString kRefused = "The laser refused the connection. Check the port, and that ser2net or the bridge is running.";
const QString kNotFound = "Can't find that address.";
const QString kUnreachable = "Can't reach the laser. Check the address, and that this computer is on the same network.";
const QString kLost = "The connection to the laser was lost.";

struct DescribeCase {
  TransportFailure failure;
  QString expected;
};

class DescribeError : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeError, GivesTheUsersSentence) {
  EXPECT_EQ(TcpTransport::describe(GetParam().failure), GetParam().expected);
}

using K = TransportFailure::Kind;
// Rows with the message "x" and a number show that the number alone picks the sentence; rows with
// an empty code show that the text alone does, from either the message or the system's own words.
// The last two rows give 13, which has no sentence of its own: the result is then the system's
// words, "Permission denied", or the message, "Socket error", when those are empty.
INSTANTIATE_TEST_SUITE_P(
    Errors, DescribeError,
    testing::Values(DescribeCase{{K::timeout, "", "", {}}, kUnreachable},
                    DescribeCase{{K::other, "Something odd", "", {}}, "Something odd"},
                    DescribeCase{{K::socket, "Connection refused", "", {}}, kRefused},
                    DescribeCase{{K::socket, "x", "", 111}, kRefused}, DescribeCase{{K::socket, "x", "", 61}, kRefused},
                    DescribeCase{{K::socket, "x", "", 10061}, kRefused},
                    DescribeCase{{K::socket, "Failed host lookup", "", {}}, kNotFound},
                    DescribeCase{{K::socket, "x", "nodename nor servname provided", {}}, kNotFound},
                    DescribeCase{{K::socket, "x", "No such host is known", {}}, kNotFound},
                    DescribeCase{{K::socket, "x", "Name or service not known", {}}, kNotFound},
                    DescribeCase{{K::socket, "x", "", 110}, kUnreachable},
                    DescribeCase{{K::socket, "x", "", 113}, kUnreachable},
                    DescribeCase{{K::socket, "x", "", 10051}, kUnreachable},
                    DescribeCase{{K::socket, "x", "", 100}, kUnreachable},
                    DescribeCase{{K::socket, "Network unreachable", "", {}}, kUnreachable},
                    DescribeCase{{K::socket, "Connection timed out", "", {}}, kUnreachable},
                    DescribeCase{{K::socket, "x", "", 104}, kLost}, DescribeCase{{K::socket, "x", "", 32}, kLost},
                    DescribeCase{{K::socket, "x", "", 10053}, kLost},
                    DescribeCase{{K::socket, "Connection reset by peer", "", {}}, kLost},
                    DescribeCase{{K::socket, "Broken pipe", "", {}}, kLost},
                    DescribeCase{{K::socket, "Socket error", "Permission denied", 13}, "Permission denied"},
                    DescribeCase{{K::socket, "Socket error", "", 13}, "Socket error"}),
    [](const auto& info) {
      const TransportFailure& f = info.param.failure;
      const char* kind = f.kind == K::timeout ? "timeout " : f.kind == K::other ? "other " : "";
      // The code is optional, so it is tested before it is read. The row with "x" and 111 hands
      // caseName "x", two spaces and "code 111"; without the code, rows sharing the message "x"
      // would differ only by index.
      const std::string code = f.code ? " code " + std::to_string(*f.code) : "";
      return caseName(kind + (f.message + " " + f.osMessage).toStdString() + code, info.index);
    });

TEST(DescribeQtError, QtsSocketErrorsGiveTheSameSentences) {
  auto d = [](QAbstractSocket::SocketError e, const char* text) {
    return TcpTransport::describe(TransportFailure::fromSocket(e, text));
  };
  EXPECT_EQ(d(QAbstractSocket::ConnectionRefusedError, "Connection refused"), kRefused);
  EXPECT_EQ(d(QAbstractSocket::HostNotFoundError, "Host not found"), kNotFound);
  EXPECT_EQ(d(QAbstractSocket::SocketTimeoutError, "Socket operation timed out"), kUnreachable);
  EXPECT_EQ(d(QAbstractSocket::NetworkError, "Network unreachable"), kUnreachable);
  EXPECT_EQ(d(QAbstractSocket::NetworkError, "Host unreachable"), kUnreachable);
  EXPECT_EQ(d(QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection"), kLost);
}

// Records every event a transport delivers.
struct Recorder {
  std::vector<TransportEvent> events;
  // The bytes of all data events joined, because TCP may deliver one write in several pieces and a
  // test can't count on one event per answer.
  QByteArray data;
  TcpTransport::Listener listener() {
    // The listener holds a pointer to this recorder, so the recorder must outlive the transport.
    // It does here: the recorder is a fixture member, the transport a local of the test body.
    return [this](const TransportEvent& e) {
      events.push_back(e);
      if (auto* d = std::get_if<TransportData>(&e)) data += d->bytes;
    };
  }
  // Looks at the last event only, so anything delivered after a close makes this null again. The
  // pointer leads into the vector and is good only until the next event is added.
  const TransportClosed* closed() const {
    return events.empty() ? nullptr : std::get_if<TransportClosed>(&events.back());
  }
  int closedCount() const {
    int n = 0;
    for (const auto& e : events) n += std::holds_alternative<TransportClosed>(e);
    return n;
  }
};

class TransportTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    // Port 0 lets the system pick a free port, so tests running side by side don't collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Runs from the event loop, so peer stays null until a wait has let the server accept. The
    // server owns the socket.
    QObject::connect(&server, &QTcpServer::newConnection, [this] { peer = server.nextPendingConnection(); });
  }
  QTcpServer server;
  QTcpSocket* peer = nullptr;
  Recorder rec;
};

TEST_F(TransportTest, RefusedPortGivesTheRefusedSentence) {
  // The port must be read before the server closes, as a closed server reports 0.
  const quint16 port = server.serverPort();
  server.close();  // nothing listens there now
  TcpTransport t("127.0.0.1", port);
  t.start(rec.listener());
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  EXPECT_EQ(rec.closed()->reason, kRefused);
  EXPECT_EQ(rec.events.size(), 1u);
}

TEST_F(TransportTest, UnknownHostGivesCantFind) {
  TcpTransport t("no-such-laser.invalid", 23);
  t.start(rec.listener());
  // Resolving a name may depend on a slow resolver, hence a longer limit than the default.
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }, 30000));
  EXPECT_EQ(rec.closed()->reason, kNotFound);
}

TEST_F(TransportTest, DataBothWaysAndPeerCloseGivesClosedByTheLaser) {
  TcpTransport t("127.0.0.1", server.serverPort());
  t.send("early");  // before the connection opened: nothing
  t.start(rec.listener());
  // The two ends learn of the connection separately: the server's accept sets peer, the
  // transport's first event lands in rec. Both are needed before either side is used.
  ASSERT_TRUE(waitUntil([&] { return peer && !rec.events.empty(); }));
  EXPECT_TRUE(std::holds_alternative<TransportConnected>(rec.events.front()));
  t.send("?G0X1\n");
  // "?G0X1\n" is 6 bytes; waiting for all of them keeps readAll from returning a part.
  ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 6; }));
  EXPECT_EQ(peer->readAll(), "?G0X1\n");
  peer->write("ok\r\n");
  peer->flush();
  ASSERT_TRUE(waitUntil([&] { return rec.data == "ok\r\n"; }));
  peer->disconnectFromHost();
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  EXPECT_EQ(rec.closed()->reason, QString("The laser closed the connection"));
  t.send("late");  // after the close: nothing, no error
  // Gives an event wrongly caused by the late send the chance to arrive before the closes are
  // counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.closedCount(), 1);
}

TEST_F(TransportTest, CloseBeforeConnectingDeliversOnlyAClose) {
  TcpTransport t("127.0.0.1", server.serverPort());
  t.start(rec.listener());
  // No event loop turn comes between start and close, so the connection is given up before it
  // could be reported as open.
  t.close();
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  EXPECT_FALSE(rec.closed()->reason);
  // The connection the server may still see is dropped at once.
  waitUntil([&] { return peer && peer->state() != QAbstractSocket::ConnectedState; }, 2000);
  EXPECT_EQ(rec.events.size(), 1u);
}

TEST_F(TransportTest, CloseFromThisSideCarriesNoReason) {
  TcpTransport t("127.0.0.1", server.serverPort());
  t.start(rec.listener());
  ASSERT_TRUE(waitUntil([&] { return peer && !rec.events.empty(); }));
  t.close();
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  EXPECT_FALSE(rec.closed()->reason);
  ASSERT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(rec.closedCount(), 1);
}

TEST_F(TransportTest, ResetByThePeerEndsTheConnectionOnce) {
  TcpTransport t("127.0.0.1", server.serverPort());
  t.start(rec.listener());
  ASSERT_TRUE(waitUntil([&] { return peer && !rec.events.empty(); }));
  // Lingering switched on with a time of zero makes closing the socket send a reset instead of an
  // orderly end. It must be set before abort, while the descriptor still exists.
  linger l{1, 0};
  ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  peer->abort();
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  ASSERT_TRUE(rec.closed()->reason);
  // Qt reads a reset as the end of the stream; either sentence tells the user
  // the link is gone.
  EXPECT_TRUE(*rec.closed()->reason == kLost || *rec.closed()->reason == "The laser closed the connection")
      << rec.closed()->reason->toStdString();
  EXPECT_EQ(rec.closedCount(), 1);
}

// The peer says its last words and resets while this side is still handling
// what came before; that handling writes to the gone peer. The write must not
// end the conversation under the handler's feet, and nothing the peer said
// before it went may be lost: those answers say where a job stopped.
TEST_F(TransportTest, APeerGoneDuringTheHandlingOfItsWordsEndsAfterItWithAllItSaid) {
  TcpTransport t("127.0.0.1", server.serverPort());
  int depth = 0;
  int nested = 0;
  bool cut = false;
  const auto record = rec.listener();
  t.start([&](const TransportEvent& e) {
    // Depth is above zero only while an outer call of this handler is still running, so nested
    // counts the events delivered from inside another one.
    nested += depth > 0;
    ++depth;
    record(e);
    if (std::holds_alternative<TransportData>(e) && !cut) {
      // Set before anything is sent, so that later data events are only recorded and the peer is
      // cut off once.
      cut = true;
      peer->write("ok\r\n");
      // abort throws away what is still in Qt's write buffer, so the last answer has to be handed
      // to the system first.
      peer->flush();
      linger l{1, 0};
      ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
      peer->abort();
      // Each answer makes room for a line; the first write may still leave.
      t.send("G1X1\n");
      t.send("G1X2\n");
    }
    --depth;
  });
  ASSERT_TRUE(waitUntil([&] { return peer && !rec.events.empty(); }));
  peer->write("ok\r\nok\r\n");
  peer->flush();
  ASSERT_TRUE(waitUntil([&] { return rec.closed(); }));
  EXPECT_EQ(nested, 0) << "an event came from inside a write";
  // Two answers came from the write that set off the handler and the third from inside it, just
  // before the reset.
  EXPECT_EQ(rec.data, "ok\r\nok\r\nok\r\n");
  EXPECT_EQ(rec.closedCount(), 1);
  ASSERT_TRUE(rec.closed()->reason);
  EXPECT_TRUE(*rec.closed()->reason == kLost || *rec.closed()->reason == "The laser closed the connection")
      << rec.closed()->reason->toStdString();
}

}  // namespace
