// The raw GRBL port of the real orva-bridge program, driven by laser
// programs over TCP with the fake controller on the bridge's serial port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "grbl_sender.h"
#include "program_fixture.h"

namespace {

const std::string kPassthroughBusy = "another program (LightBurn or Orva in direct mode) is connected on the raw port";

std::vector<std::string> senderFile(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i)
    lines.push_back("G1 X" + std::to_string(i % 400) + ".5 Y" + std::to_string(i % 300) + " S" +
                    std::to_string(i % 1000));
  return lines;
}

class RawPortTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    raw = freeLoopbackPort();
    writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"rawAddr", rawAddress()}});
  }
  std::string rawAddress() const { return "127.0.0.1:" + std::to_string(raw); }
  std::string controller() { return status()["machine"]["controller"]; }
  bool waitController(const std::string& want) {
    return fake->waitFor([&] { return controller() == want; });
  }
  bool seen(const std::string& line) {
    for (const auto& l : fake->lines())
      if (l == line) return true;
    return false;
  }
  int raw = 0;
};

}  // namespace

TEST_F(RawPortTest, SenderStreamsTenThousandLinesWhileTheJobApiIsRefused) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(bridge->has("raw GRBL (LightBurn, Orva direct mode) on " + rawAddress()));
  GrblSender sender(raw);
  ASSERT_TRUE(sender.connected());
  ASSERT_TRUE(waitController("passthrough"));
  EXPECT_TRUE(bridge->waitLog("raw client 127.0.0.1:"));
  EXPECT_TRUE(bridge->waitLog(" connected (control: true)"));
  const size_t before = fake->lineCount();
  auto lines = senderFile(10000);
  std::optional<httplib::Result> job, command;
  size_t answered = sender.stream(lines, [&](size_t n) {
    if (n != 5000) return;
    job = client->Post("/api/job", jobText(5), "text/plain");
    command = client->Post("/api/command", R"({"line":"$$"})", "application/json");
  });
  EXPECT_EQ(answered, 10000u);
  EXPECT_FALSE(fake->overflowed());
  ASSERT_EQ(fake->lineCount() - before, 10000u);
  EXPECT_EQ(fake->lines().back(), lines.back());
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->status, 409);
  EXPECT_EQ(body(*job)["error"], "the laser is busy: " + kPassthroughBusy);
  ASSERT_TRUE(command && *command);
  EXPECT_EQ((*command)->status, 409);

  sender.close();
  ASSERT_TRUE(waitController("none"));
  EXPECT_TRUE(bridge->waitLog(" disconnected"));
  // A job waits until a report asked for after the sender left shows GRBL
  // idle. How many queries that takes depends on how many were in flight as
  // it left and on when the bridge reads their answers, so a job is asked
  // for after each new query until the leftovers are let go; twenty fresh
  // reports are far more than the rule needs.
  const std::string leftovers = "the laser is busy: it is still running what the raw-port program sent";
  std::optional<httplib::Result> r;
  for (int tries = 0;; ++tries) {
    const int polls = fake->statusQueries();
    ASSERT_TRUE(fake->waitFor([&] { return fake->statusQueries() > polls; }));
    r = client->Post("/api/job", jobText(5), "text/plain");
    ASSERT_TRUE(*r);
    if ((*r)->status != 409 || body(*r)["error"] != leftovers) break;
    ASSERT_LT(tries, 20) << "the bridge still holds the raw program's lines after twenty fresh reports";
  }
  EXPECT_EQ((*r)->status, 201) << (*r)->body;
}

TEST_F(RawPortTest, StopAndAWatchersRealtimeBytesPassAStreamingSender) {
  ASSERT_TRUE(start());
  GrblSender sender(raw);
  ASSERT_TRUE(waitController("passthrough"));
  std::atomic<size_t> progress{0};
  std::thread streaming([&] { sender.stream(senderFile(200000), [&](size_t n) { progress = n; }); });
  ASSERT_TRUE(fake->waitFor([&] { return progress > 500; }));

  GrblSender watcher(raw);
  auto first = watcher.line();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "[MSG:Orva Bridge: watching only, " + kPassthroughBusy + "]");
  EXPECT_TRUE(bridge->waitLog("raw client 127.0.0.1:"));
  EXPECT_TRUE(bridge->waitLog(" connected (control: false)"));
  // Lines and a cycle start from a watcher go nowhere; its hold does.
  ASSERT_TRUE(watcher.send("G0 X77\n~"));
  ASSERT_TRUE(watcher.send("!"));
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('!') != std::string::npos; }));
  EXPECT_EQ(fake->events().find('~'), std::string::npos);
  EXPECT_FALSE(seen("G0 X77"));
  // The watcher sees what the laser sends to the controller.
  bool sawOk = false;
  for (int i = 0; i < 1000 && !sawOk; ++i) {
    auto l = watcher.line();
    ASSERT_TRUE(l);
    sawOk = *l == "ok";
  }
  EXPECT_TRUE(sawOk);

  auto r = client->Post("/api/stop", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The reply may come back before the fake has read the reset off its line.
  EXPECT_TRUE(fake->waitFor([&] { return fake->events().find('R') != std::string::npos; }))
      << "the stop's reset never reached the laser";
  // The reset cleared the laser's buffer; the sender sees the banner and gives up.
  streaming.join();
  EXPECT_FALSE(fake->overflowed());
  EXPECT_EQ(controller(), "passthrough");
  sender.close();
  ASSERT_TRUE(waitController("none"));
  // A watcher is never promoted: its lines still go nowhere.
  ASSERT_TRUE(watcher.send("G0 X88\n!"));
  ASSERT_TRUE(fake->waitFor([&] {
    std::string e = fake->events();
    return std::count(e.begin(), e.end(), '!') >= 3;
  }));
  EXPECT_FALSE(seen("G0 X88"));
}

TEST_F(RawPortTest, ClientsDuringABridgeJobOnlyWatch) {
  ASSERT_TRUE(start());
  fake->setAutoConsume(false);
  auto r = client->Post("/api/job?name=Sign", jobText(40), "text/plain");
  ASSERT_EQ(r->status, 201);
  GrblSender watcher(raw);
  auto first = watcher.line();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "[MSG:Orva Bridge: watching only, a job is running]");
  ASSERT_TRUE(watcher.send("G0 X55\n"));
  ASSERT_TRUE(watcher.send("!"));
  ASSERT_TRUE(fake->waitFor([&] { return fake->events().find('!') != std::string::npos; }));
  EXPECT_EQ(machineJob()["state"], "running");
  // The machine's own cycle-start button lets the head go on.
  fake->setState("Idle");
  fake->setAutoConsume(true);
  ASSERT_TRUE(waitJobState("completed"));
  EXPECT_FALSE(seen("G0 X55"));
  EXPECT_EQ(status()["machine"]["watchers"], 1);
}

TEST_F(RawPortTest, WithoutALaserAClientIsToldAndLetGo) {
  writeConfig({{"serialPort", (dir / "no-such-port").string()}, {"rawAddr", rawAddress()}});
  ASSERT_TRUE(start(false));
  GrblSender client(raw);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.rest(), "[MSG:Orva Bridge: no laser connected]\r\n");
  EXPECT_FALSE(bridge->has("raw client"));
}

TEST_F(RawPortTest, AnHttpRequestSentToTheRawPortNeverReachesTheLaser) {
  ASSERT_TRUE(start());
  GrblSender page(raw);
  ASSERT_TRUE(waitController("passthrough"));
  ASSERT_TRUE(page.send("POST /upload HTTP/1.1\r\nHost: bridge\r\nContent-Length: 7\r\n\r\nG0 X66\n"));
  EXPECT_TRUE(page.closedByPeer());
  ASSERT_TRUE(waitController("none"));
  EXPECT_FALSE(seen("G0 X66"));
}

TEST_F(RawPortTest, OpeningsOfOtherProtocolsNeverReachTheLaser) {
  ASSERT_TRUE(start());
  // Each in the pieces it is sent in; a request's body carries a line and
  // the realtime bytes GRBL would act on at once.
  const std::string payload = "\r\n\r\nG0 X66\n!\x18~";
  const std::vector<std::vector<std::string>> openings = {
      {"post / HTTP/1.1\r\nHost: bridge" + payload},
      {" GET / HTTP/1.1\r\nHost: bridge" + payload},
      {"\r\nOPTIONS * HTTP/1.0" + payload},
      {"G", "ET / HTTP/1.1\r\nHost: bridge" + payload},
      {"PUT /x H", "TTP/1.1" + payload},
      {"PRI * HTTP/2.0\r\n\r\nSM" + payload},
      // A browser's TLS ClientHello (https://host:RAWPORT/): a handshake record.
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + payload},
  };
  for (const auto& pieces : openings) {
    GrblSender page(raw);
    ASSERT_TRUE(waitController("passthrough"));
    for (const auto& piece : pieces) ASSERT_TRUE(page.send(piece));
    EXPECT_TRUE(page.closedByPeer()) << pieces[0];
    ASSERT_TRUE(waitController("none"));
  }
  EXPECT_FALSE(seen("G0 X66"));
  EXPECT_EQ(fake->events().find_first_of("!R~"), std::string::npos) << fake->events();
  // GRBL's own openings pass: lines in any case, and realtime bytes alone.
  GrblSender sender(raw);
  ASSERT_TRUE(waitController("passthrough"));
  ASSERT_TRUE(sender.send("?"));
  auto report = sender.line();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("<", 0), 0u) << *report;
  ASSERT_TRUE(sender.send("G0 X67\n"));
  EXPECT_TRUE(fake->waitFor([&] { return seen("G0 X67"); }));
}

TEST_F(RawPortTest, AnIdleControllerGivesWayToTheNextSender) {
  // The first line from the bridge that starts with `prefix`, past the
  // laser's reports.
  auto lineStarting = [](GrblSender& s, const std::string& prefix) -> std::string {
    for (int i = 0; i < 10000; ++i) {
      auto line = s.line();
      if (!line) break;
      if (line->rfind(prefix, 0) == 0) return *line;
    }
    return {};
  };
  // Two seconds stand for the minute.
  environment.push_back("ORVA_BRIDGE_TEST_RAW_IDLE_MS=2000");
  ASSERT_TRUE(start());
  GrblSender idle(raw);
  ASSERT_TRUE(waitController("passthrough"));
  auto r = client->Post("/api/job", jobText(5), "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  // Nothing from it while the laser is idle, however much the bridge tells it.
  ASSERT_TRUE(bridge->waitLog(" gave up control: it sent nothing while the laser was idle"));
  EXPECT_EQ(controller(), "none");
  EXPECT_NE(lineStarting(idle, "[MSG:Orva Bridge: control given up after "), "");
  fake->setAutoConsume(false);
  r = client->Post("/api/job?name=Next", jobText(5), "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  // Back, it only watches; its line never reaches the laser.
  ASSERT_TRUE(idle.send("G0 X77\n"));
  EXPECT_EQ(lineStarting(idle, "[MSG:Orva Bridge: watching only"),
            "[MSG:Orva Bridge: watching only, a job is running]");
  EXPECT_EQ(status()["machine"]["watchers"], 1);
  fake->setAutoConsume(true);
  ASSERT_TRUE(waitJobState("completed"));
  EXPECT_FALSE(seen("G0 X77"));
}

TEST_F(RawPortTest, AnAddressInUseSwitchesOnlyTheRawPortOff) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(raw));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_TRUE(start());
  EXPECT_TRUE(bridge->has("raw TCP on " + rawAddress() + " is off: "));
  EXPECT_TRUE(bridge->has("Address already in use"));
  EXPECT_FALSE(bridge->has("raw GRBL (LightBurn"));
  EXPECT_EQ(status()["machine"]["connected"], true);
  ::close(holder);
}

TEST_F(RawPortTest, NoRawAddressLogsNothingAboutIt) {
  writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"rawAddr", ""}});
  ASSERT_TRUE(start());
  for (const auto& l : bridge->lines()) EXPECT_EQ(l.find("raw"), std::string::npos) << l;
}

TEST_F(RawPortTest, AClientThatStopsReadingIsLetGoAndTheJobGoesOn) {
  ASSERT_TRUE(start());
  auto r = client->Post("/api/job?name=Long", jobText(3000), "text/plain");
  ASSERT_EQ(r->status, 201);
  // A watcher with a small window that never reads.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(raw));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["watchers"] == 1; }));
  const std::string filler = "[MSG:" + std::string(4000, 'x') + "]\r\n";
  for (int i = 0; i < 1000 && !bridge->has(" disconnected"); ++i) fake->sendRaw(filler);
  EXPECT_TRUE(bridge->waitLog(" disconnected"));
  EXPECT_EQ(status()["machine"]["watchers"], 0);
  ASSERT_TRUE(waitJobState("completed"));
  EXPECT_EQ(machineJob()["done"], 3000);
  ::close(fd);
}

TEST_F(RawPortTest, ClientsBeyondSixteenAreTurnedAway) {
  ASSERT_TRUE(start());
  std::vector<std::unique_ptr<GrblSender>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<GrblSender>(raw));
    ASSERT_TRUE(clients.back()->connected());
  }
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["watchers"] == 16; }));
  GrblSender extra(raw);
  EXPECT_EQ(extra.rest(), "[MSG:Orva Bridge: too many raw clients are connected]\r\n");
  // One leaves, and there is room again.
  clients.pop_back();
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["watchers"] == 15; }));
  GrblSender next(raw);
  auto first = next.line();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "[MSG:Orva Bridge: watching only, " + kPassthroughBusy + "]");
}

TEST_F(RawPortTest, TheDrivingClientKeepsControlOverAnUnplugAndReplugOfTheLaser) {
  ASSERT_TRUE(start());
  GrblSender sender(raw);
  ASSERT_TRUE(waitController("passthrough"));
  ASSERT_TRUE(sender.send("G0 X11\n"));
  ASSERT_TRUE(fake->waitFor([&] { return seen("G0 X11"); }));
  fake->unplug();
  ASSERT_TRUE(bridge->waitLog("laser on " + fake->port() + " lost: "));
  EXPECT_EQ(controller(), "passthrough");
  fake->replug();
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["connected"] == true; }, 20s));
  EXPECT_EQ(controller(), "passthrough");
  // Its lines still go to the laser, and the job API is still refused.
  ASSERT_TRUE(sender.send("G0 X22\n"));
  ASSERT_TRUE(fake->waitFor([&] { return seen("G0 X22"); }));
  auto r = client->Post("/api/job", jobText(2), "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(body(r)["error"], "the laser is busy: " + kPassthroughBusy);
}

TEST_F(RawPortTest, AClientGetsStatusReportsOnlyWhenItAsks) {
  ASSERT_TRUE(start());
  GrblSender sender(raw);
  ASSERT_TRUE(waitController("passthrough"));
  // The bridge goes on polling for itself meanwhile.
  const int polls = fake->statusQueries();
  ASSERT_TRUE(fake->waitFor([&] { return fake->statusQueries() >= polls + 3; }));
  ASSERT_TRUE(sender.send("$I\n"));
  std::vector<std::string> got;
  while (got.empty() || got.back() != "ok") {
    auto l = sender.line();
    ASSERT_TRUE(l) << "no ok";
    got.push_back(*l);
  }
  // Exactly what a GRBL on a cable would send.
  EXPECT_EQ(got, (std::vector<std::string>{"[VER:1.1h.20190825:]", "[OPT:V,15,128]", "ok"}));
  ASSERT_TRUE(sender.send("?"));
  auto report = sender.line();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("<Idle|", 0), 0u) << *report;
}
