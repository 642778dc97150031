// The real orva-bridge program under clients that misbehave: connections
// that send nothing, pages of other sites, uploads that crawl.
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "crowd.h"
#include "host_check.h"
#include "log_queue.h"
#include "serial_port.h"

#include "program_fixture.h"
#include "progress_wait.h"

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

// One raw request on a fresh connection (from the loopback address `source`
// when given) and everything sent back.
std::string rawExchange(int port, const std::string& request, const char* source = nullptr) {
  int fd = source ? Crowd::connectFrom(source, port) : connectWithin(port, 5s);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply = readUntilClosed(fd);
  ::close(fd);
  return reply;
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
    ASSERT_TRUE(start());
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

TEST_F(ProgramTest, ChangesMustBeAddressedToTheBridgeItself) {
  ASSERT_TRUE(start());
  fake->setAutoConsume(false);
  const std::string p = std::string(":").append(std::to_string(port));
  char hostName[256] = {};
  ::gethostname(hostName, sizeof hostName - 1);
  std::string refusedHost = "that request was addressed to evil.example";
  refusedHost += p;
  refusedHost += ", which isn't this bridge's name or address, so it was refused";
  struct Case {
    httplib::Headers headers;
    int status;
    std::string error;
  } cases[] = {
      // A page that rebound its own name to the bridge.
      {{{"Host", "evil.example" + p}, {"Origin", "http://evil.example" + p}}, 403, refusedHost},
      {{{"Host", "evil.example" + p}}, 403, refusedHost},
      {{{"Host", "127.0.0.1" + p}, {"Referer", "http://evil.example/page.html"}},
       403,
       "cross-site requests are refused"},
      {{{"Host", "127.0.0.1" + p}, {"Sec-Fetch-Site", "cross-site"}}, 403, "cross-site requests are refused"},
      {{{"Host", "localhost" + p}}, 200, ""},
      {{{"Host", "LOCALHOST"}}, 200, ""},
      {{{"Host", "[::1]" + p}}, 200, ""},
      {{{"Host", "127.0.0.1"}, {"Referer", "http://127.0.0.1/index.html"}}, 200, ""},
      {{{"Host", std::string(hostName) + p}, {"Sec-Fetch-Site", "same-origin"}}, 200, ""},
      {{{"Host", std::string(hostName) + ".local" + p}}, 200, ""},
  };
  for (const auto& c : cases) {
    std::string label = testing::PrintToString(c.headers);
    auto r = client->Post("/api/job/pause", c.headers, "", "text/plain");
    ASSERT_TRUE(r) << label;
    EXPECT_EQ(r->status, c.status) << label;
    if (!c.error.empty()) {
      EXPECT_EQ(body(r)["error"], c.error) << label;
    }
  }
  httplib::Headers evil = {{"Host", "evil.example" + p}, {"Origin", "http://evil.example" + p}};
  EXPECT_EQ(client->Post("/api/job", evil, jobText(3), "text/plain")->status, 403);
  EXPECT_EQ(client->Post("/api/stop", evil, "", "text/plain")->status, 403);
  EXPECT_EQ(client->Post("/api/command", evil, R"({"line":"$X"})", "application/json")->status, 403);
  EXPECT_EQ(client->Put("/api/config", evil, R"({"name":"Evil"})", "application/json")->status, 403);
  EXPECT_EQ(fake->events().find_first_of("R!"), std::string::npos) << "nothing refused may reach the laser";
  EXPECT_EQ(fake->lineCount(), fake->lines().size());
  // Reads are the bridge's own too; only the page itself loads under any
  // name, so that it can tell why it can't reach the bridge.
  for (const char* path : {"/api/status", "/api/config", "/api/camera/stream", "/api/camera/frame", "/api/setup"}) {
    auto r = client->Get(path, {{"Host", "evil.example" + p}});
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
    EXPECT_EQ(body(r)["error"], refusedHost) << path;
  }
  auto r = client->Get("/", {{"Host", "evil.example" + p}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = client->Get("/api/status", {{"Host", "localhost" + p}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(body(r)["bridge"]["name"], "Evil");
}

TEST_F(ProgramTest, StopGetsThroughRequestsParkedInTheirHandlers) {
  // In real time: a stalled body is given up after a minute, not seconds.
  speedup = 1;
  ASSERT_TRUE(start());
  const std::string p = std::string(":").append(std::to_string(port));
  // Each sends the start of a long body and then nothing.
  const std::string heads[] = {
      "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1" + p +
          "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{",
      // Refused for its Host: the refusal must not wait for the body.
      "POST /api/command HTTP/1.1\r\nHost: evil.example" + p + "\r\nContent-Length: 100000\r\n\r\n{",
      "POST /api/job HTTP/1.1\r\nHost: 127.0.0.1" + p + "\r\nContent-Length: 100000\r\n\r\nG0",
  };
  fake->setAutoConsume(false);
  // The crowd of the head before has gone, but the bridge may not yet have
  // seen all of its connections close: until then its lanes are full and an
  // upload is turned away at once, unread ("try again soon"). Asked again
  // while the bridge still moves.
  auto upload = [&] {
    orva_test::Stillness watch(10s);
    for (;;) {
      auto r = client->Post("/api/job", jobText(100), "text/plain");
      if (!r || r->status != 503 || !watch.moving()) return r;
      ::poll(nullptr, 0, 20);
    }
  };
  for (const auto& head : heads) {
    auto job = upload();
    ASSERT_TRUE(job) << head;
    ASSERT_EQ(job->status, 201) << head << job->body;
    Crowd crowd(port, 130, head);
    ASSERT_EQ(crowd.size(), 130u);
    // Turned away ones show that every other is in the bridge's hands.
    ASSERT_TRUE(crowd.waitRefused(2)) << head;
    // Another computer still gets the bridge's settings.
    std::string r = rawExchange(
        port, "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1" + p + "\r\nConnection: close\r\n\r\n", "127.0.0.2");
    EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << head << r;
    std::string before = fake->events();
    httplib::Client stopper("127.0.0.1", port);
    stopper.set_connection_timeout(2, 0);
    stopper.set_read_timeout(2, 0);
    auto s = stopper.Get("/api/status");
    ASSERT_TRUE(s) << head;
    EXPECT_EQ(s->status, 200) << head;
    EXPECT_EQ(body(s)["machine"]["job"]["state"], "running");
    auto stop = stopper.Post("/api/stop", "", "text/plain");
    ASSERT_TRUE(stop) << "POST /api/stop got no answer within 2 s: " << head;
    ASSERT_EQ(stop->status, 200) << head << stop->body;
    EXPECT_EQ(body(stop)["job"]["state"], "stopped");
    EXPECT_NE(fake->events().find('!', before.size()), std::string::npos);
    EXPECT_NE(fake->events().find('R', before.size()), std::string::npos);
  }
}

TEST(HostCheck, AnnouncedNameAndOwnAddresses) {
  bridge::HostCheck check;
  EXPECT_FALSE(check.namesBridge("orva-shop.local:8023"));
  check.setAnnouncedName("Orva-Shop.local");
  EXPECT_TRUE(check.namesBridge("orva-shop.local:8023"));
  EXPECT_TRUE(check.namesBridge("orva-shop.local."));
  EXPECT_TRUE(check.namesBridge("127.4.5.6:80"));
  EXPECT_TRUE(check.namesBridge("[0:0:0:0:0:0:0:1]:8023"));
  for (const char* foreign : {"", "evil.example", "orva-shop.local.evil.example", "[::1", "8.8.8.8:8023", "[::1]x"})
    EXPECT_FALSE(check.namesBridge(foreign)) << foreign;
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    EXPECT_TRUE(check.namesBridge(std::string(text) + ":8023")) << text;
  }
  ::freeifaddrs(list);
}

namespace {

// The bridge with its standard error on a pipe that the test stops reading
// once the laser is attached, as an application on a busy UI thread would.
class UnreadLog {
 public:
  // Reads the log until every one of `untilLines` came: the laser may be
  // read before the web listener is up.
  UnreadLog(const std::string& config, const std::vector<std::string>& untilLines) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The smallest pipe the system allows, so a few lines fill it.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::string program = bridgeProgram();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(fds[1], STDERR_FILENO);
      ::setenv("ORVA_BRIDGE_TEST_SPEEDUP", "20", 1);
      ::execl(program.c_str(), program.c_str(), "-config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    std::string seen;
    char buf[4096];
    pollfd p{readFd_, POLLIN, 0};
    orva_test::WatchedPrograms::add(pid_);
    const auto all = [&] {
      for (const auto& l : untilLines)
        if (seen.find(l) == std::string::npos) return false;
      return true;
    };
    // Until nothing has moved for a while (see progress_wait.h).
    orva_test::Stillness watch(std::chrono::seconds(15));
    while (!all() && watch.moving(static_cast<std::int64_t>(seen.size()))) {
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0) break;
      if (ready == 0) continue;
      ssize_t n = ::read(readFd_, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    ready_ = all();
    // Whatever room is left in the pipe is taken now: the bridge's next
    // line finds it full.
    // (Through an opening of its own: the bridge's end must stay blocking.)
    int filler = ::open(("/proc/self/fd/" + std::to_string(writeFd_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    while (filler >= 0 && ::write(filler, ".", 1) == 1) {
    }
    ::close(filler);
  }
  ~UnreadLog() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      orva_test::WatchedPrograms::remove(pid_);
    }
    ::close(readFd_);
    ::close(writeFd_);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
  int writeFd_ = -1;
  bool ready_ = false;
};

}  // namespace

TEST_F(ProgramTest, StatusStopAndJobsGoOnWhileNobodyReadsTheLog) {
  UnreadLog quiet((dir / "config.json").string(),
                  {"web page and job API on 127.0.0.1:" + std::to_string(port), "bed 400 × 300 mm"});
  ASSERT_TRUE(quiet.ready());
  client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_read_timeout(20, 0);
  // Each job logs its start and its end.
  for (int i = 0; i < 3; ++i) {
    auto r = client->Post("/api/job", jobText(30), "text/plain");
    ASSERT_TRUE(r) << "the job upload got no answer";
    ASSERT_EQ(r->status, 201);
    ASSERT_TRUE(waitJobState("completed")) << "the laser stopped receiving lines";
  }
  fake->setAutoConsume(false);
  ASSERT_EQ(client->Post("/api/job", jobText(30), "text/plain")->status, 201);
  auto r = client->Post("/api/stop", "", "text/plain");
  ASSERT_TRUE(r) << "Stop got no answer";
  EXPECT_EQ(body(r)["job"]["state"], "stopped");
  EXPECT_NE(fake->events().find('R'), std::string::npos);
}

TEST(LogQueue, OldestLinesGiveWayAndAreCounted) {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> written;
  {
    bridge::LogQueue queue(3, [&](const std::string& line) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return open; });
      written.push_back(line.substr(line.find(' ', 11) + 1));
      return true;
    });
    // The writer takes the first line and waits in the sink; the rest queue.
    queue.add("line 0");
    for (int i = 1; i <= 6; ++i) queue.add("line " + std::to_string(i));
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
    EXPECT_TRUE(queue.flush(10s));
  }
  // Line 0 may have been taken before the others arrived, or dropped with them.
  std::vector<std::string> tail(written.end() - 4, written.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"… " + std::to_string(written.size() == 5 ? 3 : 4) + " log lines dropped\n",
                                            "line 4\n", "line 5\n", "line 6\n"}));
}

TEST_F(ProgramTest, RealtimeBytesInsideLinesNeverReachTheLaser) {
  ASSERT_TRUE(start());
  const std::string act = " holds a control character GRBL acts on at once (";
  auto r = client->Post("/api/job", "G0 X1\nG0X1\x18\n", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that G-code can't be run: line 2" + act + "0x18, soft reset)");
  r = client->Post("/api/job", "G1X3!\n", "text/plain");
  EXPECT_EQ(body(r)["error"], "that G-code can't be run: line 1" + act + "!, feed hold)");
  r = client->Post("/api/command", R"({"line":"\u0018"})", "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that command can't be sent: it" + act + "0x18, soft reset)");
  EXPECT_EQ(fake->events().find_first_of("R!~"), std::string::npos) << fake->events();
  // Comments may hold anything, accented text included.
  r = client->Post("/api/job", "(\xC3\xA9tape: coupe!)\nG0 X1 ; fin?\n", "text/plain");
  ASSERT_EQ(r->status, 201) << r->body;
  ASSERT_TRUE(waitJobState("completed"));
  EXPECT_EQ(fake->lines().back(), "G0X1");
}

TEST_F(ProgramTest, SettingsRefuseWhatNoPortOrPageCanUse) {
  ASSERT_TRUE(start());
  int pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(::grantpt(pty), 0);
  ASSERT_EQ(::unlockpt(pty), 0);
  const std::string uart = ::ptsname(pty);
  std::ofstream(dir / "plain-file") << "x";
  const std::string badBaud = "that baud rate isn't one a serial port can be set to";
  const std::string badName = "the bridge's name can't hold control characters";
  const std::string notPort = "that isn't one of the serial ports the bridge can see";
  const std::string pseudo =
      "that is a pseudo-terminal, not a serial port; a network serial server's can be named only in the bridge's "
      "settings file";
  const std::string console = "that is a console or a virtual terminal, not a serial port";
  std::filesystem::create_symlink(uart, dir / "laser-link");
  std::filesystem::create_symlink("/dev/console", dir / "console-link");
  struct Case {
    json body;
    int status;
    std::string error;
  } cases[] = {
      {{{"baud", -115200}}, 400, badBaud},
      {{{"baud", -1}}, 400, badBaud},
      {{{"baud", 9223372036854775807LL}}, 400, badBaud},
      {{{"baud", 12345}}, 400, badBaud},
      {{{"baud", 250000}}, 200, ""},
      {{{"baud", 0}}, 200, ""},
      {{{"name", std::string("Shop\0x", 6)}}, 400, badName},
      {{{"name", "Shop\r\nstopping"}}, 400, badName},
      {{{"name", "Shop\xC2\x85"}}, 400, badName},
      {{{"name", std::string(61, 'x')}}, 400, "give the bridge a name of up to 60 characters"},
      {{{"name", std::string(1000, 'x')}}, 400, "give the bridge a name of up to 60 characters"},
      {{{"name", "Café Laser"}}, 200, ""},
      {{{"serialPort", "/dev/null"}}, 400, notPort},
      {{{"serialPort", (dir / "plain-file").string()}}, 400, notPort},
      {{{"serialPort", uart + "\n"}}, 400, "a serial port's name can't hold control characters"},
      // The bridge writes to the port it is given: no other kind of
      // terminal may be named through the API.
      {{{"serialPort", uart}}, 400, pseudo},
      {{{"serialPort", (dir / "laser-link").string()}}, 400, pseudo},
      {{{"serialPort", "/dev/ptmx"}}, 400, pseudo},
      {{{"serialPort", "/dev/console"}}, 400, console},
      {{{"serialPort", (dir / "console-link").string()}}, 400, console},
      {{{"serialPort", "/dev/tty"}}, 400, console},
      {{{"serialPort", "/dev/ttyUSB9999"}}, 400, notPort},
      {{{"serialPort", ""}}, 200, ""},
  };
  for (const auto& c : cases) {
    auto r = client->Put("/api/config", c.body.dump(), "application/json");
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << r->body;
    if (c.status != 200) {
      EXPECT_EQ(body(r)["error"], c.error) << c.body;
    }
  }
  json saved = json::parse(std::ifstream(dir / "config.json"));
  EXPECT_EQ(saved["baud"], 0);
  EXPECT_EQ(saved["name"], "Café Laser");
  EXPECT_EQ(saved["serialPort"], "");
  auto r = client->Post("/api/setup/test-port", json{{"port", uart}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  ::close(pty);
}

TEST(SerialDevices, OnlySerialDevicesAreTakenByTheirKind) {
  int pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(::grantpt(pty), 0);
  ASSERT_EQ(::unlockpt(pty), 0);
  const std::string uart = ::ptsname(pty);
  auto dir = uniqueTempDir("orva-serial-kinds");
  std::ofstream(dir / "plain-file") << "x";
  std::vector<std::pair<std::string, bool>> cases = {
      {uart, false},
      {"/dev/ptmx", false},
      {"/dev/console", false},
      {"/dev/tty", false},
      {"/dev/null", false},
      {"/dev/zero", false},
      {(dir / "plain-file").string(), false},
      {"/dev/ttyUSB9999", false},
  };
  // Where the computer has them, a virtual terminal is refused and a UART,
  // by its name or a link to it, is taken. Nothing is opened.
  if (std::filesystem::exists("/dev/tty1")) cases.push_back({"/dev/tty1", false});
  if (std::filesystem::exists("/dev/ttyS0")) {
    std::filesystem::create_symlink("/dev/ttyS0", dir / "by-id-link");
    cases.push_back({"/dev/ttyS0", true});
    cases.push_back({(dir / "by-id-link").string(), true});
  }
  for (const auto& [name, taken] : cases)
    EXPECT_EQ(bridge::SerialPort::serialDeviceRefusal(name).empty(), taken) << name;
  std::filesystem::remove_all(dir);
  ::close(pty);
}

TEST_F(ProgramTest, APortThatCantBeOpenedIsLoggedWithItsReason) {
  // 2^40 must not be read as another number (cut to 32 bits it is 0).
  for (const char* baud : {"-1", "1099511627776"}) {
    writeConfig({{"serialPort", fake->port()}, {"baud", std::stoll(baud)}});
    ASSERT_TRUE(start(false));
    EXPECT_TRUE(bridge->waitLog("waiting for the laser: no GRBL controller answered on " + fake->port() + " (open " +
                                fake->port() + ": invalid baud rate " + baud + ")"))
        << baud;
    bridge.reset();
  }
}

TEST_F(ProgramTest, ASettingsFileThatIsNoFileStopsTheStartAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  for (std::string path : {(dir / "fifo.json").string(), std::string("/dev/zero")}) {
    BridgeProcess p({"-config", path});
    EXPECT_EQ(p.waitExit(), 1) << path;
    EXPECT_TRUE(p.has("reading " + path + ": read " + path + ": it isn't a regular file")) << path;
  }
}

TEST_F(ProgramTest, BodiesFramedTwoWaysAreRefused) {
  ASSERT_TRUE(start());
  const std::string head = "Host: 127.0.0.1\r\nConnection: close\r\n";
  std::string r = rawExchange(
      port, "POST /api/job/pause HTTP/1.1\r\n" + head + "Content-Length: 0\r\nContent-Length: 6\r\n\r\nG0 X1\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 400", 0), 0u) << r;
  EXPECT_NE(r.find("two different Content-Length headers"), std::string::npos) << r;
  r = rawExchange(port, "POST /api/job HTTP/1.1\r\n" + head + "Transfer-Encoding: gzip\r\n\r\nG0 X1\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 501", 0), 0u) << r;
  // The same length twice is one length.
  r = rawExchange(port, "POST /api/job HTTP/1.1\r\n" + head + "Content-Length: 6\r\nContent-Length: 6\r\n\r\nG0 X1\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 201", 0), 0u) << r;
  ASSERT_TRUE(waitJobState("completed"));
  r = rawExchange(port,
                  "POST /api/job HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n6\r\nG0 X1\n\r\n0\r\n\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.1 201", 0), 0u) << r;
  ASSERT_TRUE(waitJobState("completed"));
}

TEST_F(ProgramTest, JobNamesAreReadAsFormEncoding) {
  ASSERT_TRUE(start());
  const std::pair<std::string, std::string> cases[] = {
      {"?name=a=b=c", "a=b=c"},
      {"?x=1&name=Logo+v2%26final&name=second", "Logo v2&final"},
      {"?name=%E2%9C%93%20done", "\xE2\x9C\x93 done"},
      {"?name", "Job"},
      {"?na%6De=spelled", "spelled"},
  };
  for (const auto& [query, name] : cases) {
    // Sent as written: an HTTP client library would re-encode the target.
    std::string r = rawExchange(port, "POST /api/job" + query +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                          "Content-Length: 6\r\n\r\nG0 X1\n");
    ASSERT_EQ(r.rfind("HTTP/1.1 201", 0), 0u) << query << r;
    EXPECT_EQ(json::parse(r.substr(r.find("\r\n\r\n") + 4))["name"], name) << query;
    ASSERT_TRUE(waitJobState("completed"));
  }
}
