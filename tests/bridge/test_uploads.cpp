// Uploads against the job API in this process, with the HTTP server's clock
// in the test's hands and a fake controller as the laser.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "bridge_rig.h"
#include "test_helpers.h"

using namespace bridge;
using namespace std::chrono_literals;

namespace {

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    rig = std::make_unique<BridgeRig>(
        uniqueTempDir("orva-upload"), FakeGrbl::Options{},
        BodyPace{60s, 10000, [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead.load()); }});
    ASSERT_TRUE(rig->ready);
    ASSERT_TRUE(rig->listening);
  }
  void TearDown() override { rig.reset(); }
  int connectToServer() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(rig->server->port()));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  static void sendAll(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

  std::atomic<int64_t> ahead{0};  // seconds the server's clock runs ahead
  std::unique_ptr<BridgeRig> rig;
};

}  // namespace

TEST_F(UploadTest, ACrawlingUploadEndsAndLetsTheNextOneIn) {
  int slow = connectToServer();
  sendAll(slow, "POST /api/job?name=Slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nG0 X1\n");
  // Every minute and a bit (by the server's clock) one more byte comes, until
  // the server has had enough. It may have taken the first byte before or
  // after the clock moved, so the minute is counted from either.
  pollfd answered{slow, POLLIN, 0};
  for (int i = 0; i < 10 && ::poll(&answered, 1, 0) == 0; ++i) {
    ahead += 61;
    sendAll(slow, "G");
    ::poll(&answered, 1, 2000);
  }
  std::string reply = readUntilClosed(slow);
  ::close(slow);
  EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
  EXPECT_NE(reply.find("the upload ended because it arrived too slowly ("), std::string::npos) << reply;
  EXPECT_NE(reply.find("; it must average 10 kB/s)"), std::string::npos) << reply;
  httplib::Client client("127.0.0.1", rig->server->port());
  client.set_read_timeout(20, 0);
  auto r = client.Post("/api/job", "G0 X1\nG0 X2\n", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
}

TEST_F(UploadTest, AnUploadThatKeepsUpIsTaken) {
  int fd = connectToServer();
  sendAll(fd, "POST /api/job HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12\r\nConnection: close\r\n\r\nG0 X1\n");
  // Still within the first minute, however little has come.
  ahead = 59;
  sendAll(fd, "G0 X2\n");
  std::string reply = readUntilClosed(fd);
  ::close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 201", 0), 0u) << reply;
}
