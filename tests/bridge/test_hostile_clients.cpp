// The real orva-bridge program under clients that misbehave: connections
// that send nothing, pages of other sites, uploads that crawl.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include "program_fixture.h"

namespace {

// A loopback connection to `port` that completes within `limit`, else -1.
int connectWithin(int port, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  pollfd p{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  if (errno != EINPROGRESS || ::poll(&p, 1, static_cast<int>(limit.count())) != 1 ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = soft;
    // Root may raise its own ceiling; anyone else stays under it.
    r.rlim_max = std::max(soft, saved_.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &r) == 0) return;
    r.rlim_max = saved_.rlim_max;
    r.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

}  // namespace

TEST_F(ProgramTest, StopGetsThroughTwoThousandIdleConnections) {
  {
    // The bridge starts with the usual limit of 1,024 descriptors.
    DescriptorLimit usual(1024);
    start();
  }
  DescriptorLimit roomy(4200);
  fake->setAutoConsume(false);
  ASSERT_EQ(client->Post("/api/job", jobText(100), "text/plain")->status, 201);
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    int fd = connectWithin(port, 5s);
    if (fd < 0) break;  // the bridge stopped taking connections
    idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 2000u) << "the bridge stopped accepting connections";
  std::string before = fake->events();
  httplib::Client stopper("127.0.0.1", port);
  stopper.set_connection_timeout(2, 0);
  stopper.set_read_timeout(2, 0);
  auto r = stopper.Post("/api/stop", "", "text/plain");
  ASSERT_TRUE(r) << "POST /api/stop got no answer within 2 s";
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["job"]["state"], "stopped");
  EXPECT_NE(fake->events().find('!', before.size()), std::string::npos);
  httplib::Client reader("127.0.0.1", port);
  reader.set_read_timeout(20, 0);
  auto s = reader.Get("/api/status");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, 200);
  for (int fd : idle) ::close(fd);
}
