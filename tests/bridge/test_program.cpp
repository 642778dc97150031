// The real orva-bridge program, driven over HTTP with a fake controller on
// its serial port, and stopped by signals.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <set>

#include "program_fixture.h"

// The checks read the connected laser and its settings straight after start(), without polling, so
// start() must return only once the controller is attached and its "$$" answer has been taken in.
TEST_F(ProgramTest, StatusDescribesBridgeMachineAndHomeAssistant) {
  ASSERT_TRUE(start());
  auto r = client->Get("/api/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->body.back(), '\n');
  json s = json::parse(r->body);
  EXPECT_EQ(s["bridge"]["version"], "0.5.0");
  EXPECT_EQ(s["bridge"]["setupDone"], false);
  EXPECT_EQ(s["machine"]["connected"], true);
  EXPECT_EQ(s["machine"]["port"], fake->port());
  EXPECT_EQ(s["machine"]["baud"], 115200);
  EXPECT_EQ(s["machine"]["controller"], "none");
  EXPECT_EQ(s["machine"]["watchers"], 0);
  EXPECT_EQ(s["machine"]["machine"]["bedWidth"], 400);
  EXPECT_EQ(s["machine"]["machine"]["laserMode"], true);
  EXPECT_EQ(s["machine"]["machine"]["homing"], false);
  EXPECT_EQ(s["machine"]["settings"]["130"], "400.000");
  // Before a first job the key is absent altogether, not null, so a client has to test for its
  // presence.
  EXPECT_FALSE(s["machine"].contains("job"));
  // Compares the whole object: one more key in this section fails the test, even with the same two
  // values.
  EXPECT_EQ(s["homeAssistant"], json({{"enabled", false}, {"connected", false}}));
  EXPECT_TRUE(bridge->has("Orva Bridge 0.5.0, settings in " + (dir / "config.json").string()));
  auto head = client->Head("/api/status");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
}

TEST_F(ProgramTest, JobUploadRunsToCompletion) {
  ASSERT_TRUE(start());
  // The name arrives as " My job " once the %20s are decoded; the answer below shows the spaces at
  // its ends trimmed and the one inside kept.
  auto r = client->Post("/api/job?name=%20My%20job%20", jobText(300), "text/plain");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  json j = body(r);
  EXPECT_EQ(j["name"], "My job");
  EXPECT_EQ(j["total"], 300);
  EXPECT_EQ(j["state"], "running");
  // The answer to the upload already counts sent lines, so streaming begins before the request
  // returns and doesn't wait for a later poll.
  EXPECT_GT(j["sent"].get<int>(), 0);
  EXPECT_FALSE(j.contains("endedAt"));
  ASSERT_TRUE(waitJobState("completed"));
  json done = machineJob();
  EXPECT_EQ(done["done"], 300);
  EXPECT_TRUE(done.contains("endedAt"));
  EXPECT_FALSE(fake->overflowed());
  // The program's log reaches the test apart from its HTTP answers, so the line is waited for, not
  // expected at once.
  EXPECT_TRUE(bridge->waitLog("job \"My job\" completed"));
}

TEST_F(ProgramTest, JobRefusals) {
  ASSERT_TRUE(start());
  auto r = client->Post("/api/job", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that G-code can't be run: there's no G-code in it");
  r = client->Post("/api/job", "G0 X1\n\nG1 X" + std::string(80, '1') + "\n", "text/plain");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that G-code can't be run: line 3 is longer than GRBL accepts (79 characters)");
  fake->setAutoConsume(false);
  // A name of two spaces is empty after trimming and falls back to "Job".
  r = client->Post("/api/job?name=%20%20", jobText(50), "text/plain");
  ASSERT_EQ(r->status, 201);
  EXPECT_EQ(body(r)["name"], "Job");
  r = client->Post("/api/job", jobText(5), "text/plain");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(body(r)["error"], "the laser is busy: a job is running");
  // A large upload is refused before it is read. The bridge drains only a
  // little of it before closing, so whether the answer arrives depends on how
  // much of the upload the loopback buffers took: either way the running job
  // stays, and the next request still works.
  r = client->Post("/api/job", std::string(3 << 20, 'G'), "text/plain");
  if (r) {
    EXPECT_EQ(r->status, 409);
  }
  r = client->Post("/api/command", R"({"line":"$I"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(body(r)["error"], "the laser is busy: a job is running");
  r = client->Post("/api/stop", "", "text/plain");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["job"]["state"], "stopped");
  EXPECT_EQ(body(r)["job"]["message"], "stop pressed at line 0");
}

TEST_F(ProgramTest, PauseResumeAndStop) {
  ASSERT_TRUE(start());
  // Pausing with nothing running succeeds and does nothing, while resuming with nothing paused is
  // a conflict (409).
  auto r = client->Post("/api/job/pause", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(body(r).contains("job"));
  r = client->Post("/api/job/resume", "", "text/plain");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(body(r)["error"], "nothing is paused");
  // Held here so that the 40 lines can't run out before the pause arrives.
  fake->setAutoConsume(false);
  ASSERT_EQ(client->Post("/api/job", jobText(40), "text/plain")->status, 201);
  r = client->Post("/api/job/pause", "", "text/plain");
  EXPECT_EQ(body(r)["job"]["state"], "paused");
  // The 200 means the resume was accepted, not that the head moves again: the state may still be
  // "paused" in this answer, so the test polls for "running" next.
  r = client->Post("/api/job/resume", "", "text/plain");
  EXPECT_EQ(r->status, 200);
  // It goes out once a report shows the hold complete.
  ASSERT_TRUE(waitJobState("running"));
  // Exactly three lines get an answer, so the count settles at 3 and the stop message further down
  // can be matched word for word.
  fake->allow(3);
  ASSERT_TRUE(fake->waitFor([&] { return machineJob()["done"] == 3; }));
  r = client->Post("/api/stop", "", "text/plain");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["job"]["state"], "stopped");
  EXPECT_EQ(body(r)["job"]["message"], "stop pressed at line 3");
  EXPECT_EQ(body(r)["controller"], "none");
  std::string ev = fake->events();
  EXPECT_NE(ev.find('!'), std::string::npos);
  EXPECT_NE(ev.find('~'), std::string::npos);
}

TEST_F(ProgramTest, ConsoleCommands) {
  ASSERT_TRUE(start());
  fake->setReply("$I", {"[VER:1.1h.20190825:]", "ok"});
  // Each case posts a raw body and compares the status and the entire JSON answer. In the nested
  // braces the inner list of strings becomes a JSON array and the outer pair an object, so a reply
  // reads {"replies": ["ok"]}.
  struct Case {
    std::string body;
    int status;
    json reply;
  } cases[] = {
      {R"({"LINE":"$I"})", 200, {{"replies", {"[VER:1.1h.20190825:]", "ok"}}}},
      {R"({})", 409, {{"error", "empty command"}}},
      {R"j({"line":"(just a comment)"})j", 409, {{"error", "empty command"}}},
      {"G0 X1", 400, {{"error", "send {\"line\": \"…\"}"}}},
      {R"({"line":5})", 400, {{"error", "send {\"line\": \"…\"}"}}},
      {R"({"line":"g0 x5"} and more)", 200, {{"replies", {"ok"}}}},
  };
  // The cases fix these rules: the field name matches in any letter case, a body without a line is
  // an empty command (409), so is a line that is only a comment, text that isn't JSON or a line
  // that isn't a string is a bad request (400), and anything after the first JSON value is
  // ignored.
  for (const auto& c : cases) {
    auto r = client->Post("/api/command", c.body, "application/json");
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(body(r), c.reply) << c.body;
  }
  auto r = client->Post("/api/command", R"({"line":"$$"})", "application/json");
  json replies = body(r)["replies"];
  EXPECT_EQ(replies.front(), "$0=10");
  EXPECT_EQ(replies.back(), "ok");
}

TEST_F(ProgramTest, MethodsPagesAndCrossSiteRequests) {
  ASSERT_TRUE(start());
  // A known path with the wrong method answers 405 and lists what it takes in Allow; GET routes
  // list HEAD too.
  auto r = client->Post("/api/status", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->get_header_value("Allow"), "GET, HEAD");
  r = client->Delete("/api/config");
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->get_header_value("Allow"), "GET, HEAD, PUT");
  // "/api/job" takes a POST, yet a GET there is answered 404 like an unknown path, not 405.
  for (const char* path : {"/api/nothing", "/api/job"}) {
    r = client->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
    // rfind with position 0 matches only at the start, so a charset after the type is accepted.
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain", 0), 0u) << path;
  }
  httplib::Headers evil = {{"Origin", "http://example.com"}};
  r = client->Post("/api/stop", evil, "", "text/plain");
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(body(r)["error"], "cross-site requests are refused");
  r = client->Put("/api/config", evil, R"({"name":"x"})", "application/json");
  EXPECT_EQ(r->status, 403);
  // An Origin equal to the address the request was sent to passes. Requests with no Origin, as the
  // other tests send, pass too.
  httplib::Headers same = {{"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  r = client->Post("/api/job/pause", same, "", "text/plain");
  EXPECT_EQ(r->status, 200);
  // "R" is the fake's mark for a reset. The accepted pause sends none, so one here could only come
  // from the refused stop.
  EXPECT_EQ(fake->events().find('R'), std::string::npos) << "the refused stop must not reach the laser";
}

TEST_F(ProgramTest, SettingsRoutes) {
  ASSERT_TRUE(start());
  auto put = [&](const std::string& b) { return client->Put("/api/config", b, "application/json"); };
  auto r = client->Get("/api/config");
  ASSERT_TRUE(r);
  json c = body(r);
  // An exact count: adding or removing a setting in the answer means changing this number.
  EXPECT_EQ(c.size(), 16u);
  // The password itself is never sent back, only whether one is set.
  EXPECT_EQ(c["mqttPassword"], "");
  EXPECT_EQ(c["mqttPasswordSet"], false);
  EXPECT_EQ(c["httpAddr"], "127.0.0.1:" + std::to_string(port));

  // An address sent by a client is ignored without an error: the answer is 200 and still shows the
  // address in use.
  r = put(R"({"httpAddr":":9000"})");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["httpAddr"], "127.0.0.1:" + std::to_string(port));
  r = put(R"({"mqttBroker":" broker.lan ","mqttPassword":"secret","name":"Shop"})");
  EXPECT_EQ(body(r)["mqttBroker"], "broker.lan");
  EXPECT_EQ(body(r)["mqttPassword"], "");
  EXPECT_EQ(body(r)["mqttPasswordSet"], true);
  EXPECT_EQ(body(r)["name"], "Shop");
  // An empty password keeps the stored one. The GET answer always carries an empty one, so sending
  // that answer back would otherwise erase it.
  r = put(R"({"mqttPassword":""})");
  EXPECT_EQ(body(r)["mqttPasswordSet"], true);
  // Removing the password takes this separate flag, since an empty value means "keep".
  r = put(R"({"mqttPasswordClear":true})");
  EXPECT_EQ(body(r)["mqttPasswordSet"], false);
  // Stored again so that the change of broker below has a password to drop.
  put(R"({"mqttPassword":"secret"})");
  // A new broker without a new password never gets the old one.
  r = put(R"({"mqttBroker":"other.example"})");
  EXPECT_EQ(body(r)["mqttPasswordSet"], false);
  r = put(R"({"serialPort":"/dev/not-a-port-here"})");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that isn't one of the serial ports the bridge can see");
  r = put(R"({"baud":"fast"})");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "that isn't a valid config");
  r = put("not json");
  EXPECT_EQ(r->status, 400);
  // The file holds what the routes said, and stays owner-only.
  std::ifstream in(dir / "config.json");
  json file = json::parse(in);
  // Read after the three refused requests, so these values also show that a refusal leaves the
  // saved settings as they were.
  EXPECT_EQ(file["name"], "Shop");
  EXPECT_EQ(file["mqttBroker"], "other.example");
  EXPECT_EQ(file["mqttPassword"], "");
  // The mask keeps just the permission bits, which must be exactly 0600: readable and writable by
  // the owner, closed to group and others.
  auto perms = std::filesystem::status(dir / "config.json").permissions() & std::filesystem::perms::all;
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  r = client->Get("/api/ports");
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(body(r).is_array());
  // The new name shows in the status without a restart.
  EXPECT_EQ(body(client->Get("/api/status"))["bridge"]["name"], "Shop");
}

TEST_F(ProgramTest, StalledUploadEnds) {
  ASSERT_TRUE(start());
  // 60 s in a normal run; the test run divides every interval by 20.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The header promises 1,000,000 bytes and only the 6 of "G0 X1" and its newline follow, so the
  // bridge is left waiting for the rest of the body.
  std::string request = "POST /api/job HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nG0 X1\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Send nothing more; the bridge must give up on its own and answer.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Collects until the bridge closes the connection or the 20 s receive limit passes. That limit
  // is well above the 3 s the bridge should take, so a bridge that never answers fails the checks
  // below instead of hanging the test.
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"error":"the upload ended because nothing arrived for 3 seconds"})"), std::string::npos)
      << reply;
  // The next upload is not blocked by the one that stalled.
  EXPECT_EQ(client->Post("/api/job", jobText(3), "text/plain")->status, 201);
}

// The parameter is the signal number; each test runs once per signal with a fresh bridge and fake
// laser.
class OrderlyStop : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(OrderlyStop, RunningJobIsStoppedBeforeExit) {
  ASSERT_TRUE(start());
  fake->setAutoConsume(false);
  ASSERT_EQ(client->Post("/api/job?name=Burn", jobText(100), "text/plain")->status, 201);
  fake->allow(2);
  ASSERT_TRUE(fake->waitFor([&] { return machineJob()["done"] == 2; }));
  fake->setState("Run");
  // Remembered so that only bytes sent after the signal are searched.
  std::string before = fake->events();
  bridge->signal(GetParam());
  auto code = bridge->waitExit();
  ASSERT_TRUE(code.has_value());
  // Zero shows the signal was handled and the program left by itself; a process killed by the
  // signal has no normal exit code.
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(bridge->has("stopping"));
  EXPECT_TRUE(bridge->has("stopping the running job first"));
  EXPECT_TRUE(bridge->has("job \"Burn\" stopped: stop pressed at line 2"));
  // The last bytes can still be on their way through the terminal when the bridge has already
  // exited, so the fake is given time to read them.
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('R', before.size()) != std::string::npos; }));
  std::string after = fake->events().substr(before.size());
  // The hold has to go out before the reset: resetting a moving head raises an alarm and loses its
  // position.
  EXPECT_LT(after.find('!'), after.find('R'));
  EXPECT_FALSE(fake->overflowed());
}

INSTANTIATE_TEST_SUITE_P(Signals, OrderlyStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Interrupt" : "Terminate"; });

// A job held by a rejected line isn't running, but it hasn't ended either, so termination must
// still stop it.
TEST_F(ProgramTest, PausedOnErrorJobIsStoppedAtTermination) {
  ASSERT_TRUE(start());
  fake->failLine(fake->lineCount() + 3, "22");
  ASSERT_EQ(client->Post("/api/job", jobText(100), "text/plain")->status, 201);
  ASSERT_TRUE(waitJobState("paused-on-error"));
  bridge->signal(SIGTERM);
  ASSERT_EQ(bridge->waitExit(), 0);
  EXPECT_TRUE(bridge->has("stopping the running job first"));
  // The line number is left out because the number of lines answered before the hold varies from
  // run to run.
  EXPECT_TRUE(bridge->has(" stopped: stop pressed at line "));
}

TEST_F(ProgramTest, StopWithoutLaserAndWithoutJob) {
  // Nothing exists at this path, so the search can never attach a laser and the bridge has to
  // serve its pages without one.
  writeConfig({{"serialPort", (dir / "missing").string()}});
  ASSERT_TRUE(start(false));
  ASSERT_TRUE(bridge->waitLog("waiting for the laser: no GRBL controller answered on " + (dir / "missing").string()));
  auto r = client->Post("/api/job", jobText(3), "text/plain");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(body(r)["error"], "no laser is connected to the bridge");
  r = client->Post("/api/command", R"({"line":"$I"})", "application/json");
  EXPECT_EQ(body(r)["error"], "no laser is connected to the bridge");
  bridge->signal(SIGINT);
  ASSERT_EQ(bridge->waitExit(), 0);
  EXPECT_FALSE(bridge->has("stopping the running job first"));
  // The reason is logged once, however often the search retries.
  auto lines = bridge->lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("waiting for the laser") != std::string::npos; }),
            1);
}

TEST_F(ProgramTest, FatalStartErrors) {
  // An unreadable settings file.
  std::ofstream(dir / "bad.json") << R"({"baud": "115200"})";
  {
    // The baud rate is quoted, a string where a number belongs. The program must exit with 1 and
    // name the file, not carry on with defaults.
    BridgeProcess p({"-config", (dir / "bad.json").string()});
    EXPECT_EQ(p.waitExit(), 1);
    EXPECT_TRUE(p.has("reading " + (dir / "bad.json").string() + ": "));
  }
  // The web address already in use.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the zeroed address, so the kernel picks a free one, which getsockname
  // then reads back for the bridge's settings.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::ofstream(dir / "busy.json") << json({{"httpAddr", addr}, {"rawAddr", ""}, {"serialPort", fake->port()}}).dump();
  {
    BridgeProcess p({"-config", (dir / "busy.json").string()});
    EXPECT_EQ(p.waitExit(), 1);
    EXPECT_TRUE(p.has("web page on " + addr + ": "));
    // The first letter is left out so that either capitalisation matches.
    EXPECT_TRUE(p.has("ddress already in use")) << testing::PrintToString(p.lines());
  }
  ::close(fd);
  // A missing settings file is created with the defaults.
  std::filesystem::path fresh = dir / "new" / "config.json";
  {
    BridgeProcess p({"-config=" + fresh.string(), "-snapshot", (dir / "pic.jpg").string()});
    EXPECT_EQ(p.waitExit(), 1);
    EXPECT_TRUE(p.has("no picture: "));
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the picture mode never writes settings";
    EXPECT_FALSE(std::filesystem::exists(dir / "pic.jpg"));
  }
}

TEST_F(ProgramTest, CommandLine) {
  {
    BridgeProcess p({"-nonsense"});
    // Exit codes tell the cases apart: 2 for a wrong command line, 1 for a failure while starting,
    // 0 for help.
    EXPECT_EQ(p.waitExit(), 2);
    EXPECT_TRUE(p.has("-config"));
    EXPECT_TRUE(p.has("save one camera picture to this file and exit (doesn't touch the laser)"));
  }
  {
    BridgeProcess p({"-config"});
    EXPECT_EQ(p.waitExit(), 2);
  }
  {
    BridgeProcess p({"-h"});
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(p.has("settings file"));
  }
}

// The fake laser's terminal is opened before the bridge starts; were the
// bridge to inherit it, the terminal would never hang up on unplugging.
TEST_F(ProgramTest, AnUnpluggedLaserIsSeenGoneAndFoundAgainWhenPluggedIn) {
  ASSERT_TRUE(start());
  fake->unplug();
  ASSERT_TRUE(bridge->waitLog("laser on " + fake->port() + " lost: ")) << testing::PrintToString(bridge->lines());
  EXPECT_EQ(status()["machine"]["connected"], false);
  fake->replug();
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["connected"] == true; }, 20s));
  // One open for the first attach and one after replugging; a higher count would mean the port was
  // opened again in between.
  EXPECT_EQ(fake->opens(), 2u);
}

// A whole lap of the test ports never hands out one a browser refuses to
// fetch from, as 10080 is: the web page tests load their bridge's page from it.
TEST(TestPorts, NeverOneABrowserRefuses) {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int outgoing = 0;
  ASSERT_TRUE(range >> outgoing);
  // The lap's length follows from where the outgoing range begins: at 32768, low is 10000 and the
  // loop asks for 22,768 ports. If the range begins at 11024 or lower, low drops to 1024 so that
  // enough ports remain.
  const int low = outgoing > 11024 ? 10000 : 1024;
  for (int i = 0; i < outgoing - low; ++i) {
    const int port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_FALSE(browsersRefusePort(port)) << port;
  }
}

// Ports for the bridges tests start lie below the range the kernel takes
// outgoing connections' ports from, differ from call to call, and are free.
TEST(TestPorts, ComeFromBelowTheOutgoingRangeAndAreFree) {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int outgoing = 0;
  ASSERT_TRUE(range >> outgoing);
  std::set<int> seen;
  for (int i = 0; i < 5; ++i) {
    const int port = freeLoopbackPort();
    EXPECT_GE(port, 1024);
    EXPECT_LT(port, outgoing);
    // insert() reports false for a number already in the set, which catches a repeat among the
    // five calls.
    EXPECT_TRUE(seen.insert(port).second) << port << " came twice";
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Binding without SO_REUSEADDR is the test of being free: it fails if another socket holds the
    // port.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
    ::close(fd);
  }
}
