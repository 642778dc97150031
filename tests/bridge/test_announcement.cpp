// The LAN announcement: the real orva-bridge program in one network
// namespace with its own avahi-daemon, seen by avahi-browse in another.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bridge_process.h"
#include "grbl_sender.h"
#include "lan_names.h"
#include "lan_namespaces.h"
#include "mdns_announcer.h"
#include "test_helpers.h"

using namespace bridge;

TEST(LanNames, HostNamesFromComputerNames) {
  struct Case {
    const char* computer;
    const char* host;
  } cases[] = {
      {"Workshop-PC.home", "workshop-pc-orva"},
      {"Büro Laser", "b-ro-laser-orva"},
      {"----", "bridge-orva"},
      {"", "bridge-orva"},
      {"laser2", "laser2-orva"},
      {"-a--b-.x.y", "a-b-orva"},
  };
  for (const auto& c : cases) EXPECT_EQ(announceHostFor(c.computer), c.host) << c.computer;
}

TEST(LanNames, ContainerVirtualMachineAndVpnInterfacesAreLeftOut) {
  for (const char* name : {"vEthernet (WSL)", "docker0", "tailscale0", "br-1a2b", "virbr0", "wg0", "ZT12", "utun3"})
    EXPECT_FALSE(isLanInterfaceName(name)) << name;
  for (const char* name : {"eth0", "wlan0", "enp3s0", "orvla1"}) EXPECT_TRUE(isLanInterfaceName(name)) << name;
}

TEST(LanNames, AnnouncedNamesAndTextRecords) {
  EXPECT_EQ(instanceName("Garage laser"), "Garage laser");
  EXPECT_EQ(instanceName(std::string(63, 'a')), std::string(63, 'a'));
  EXPECT_EQ(instanceName(std::string(70, 'a')), std::string(63, 'a'));
  // "é" is two bytes: the one that would straddle byte 63 is left out whole.
  std::string accents = std::string(62, 'a') + "éé";
  EXPECT_EQ(instanceName(accents), std::string(62, 'a'));
  EXPECT_EQ(instanceName(std::string(61, 'a') + "éé"), std::string(61, 'a') + "é");
  EXPECT_EQ(textRecords(0), std::vector<std::string>({"version=0.5.0"}));
  EXPECT_EQ(textRecords(23), std::vector<std::string>({"version=0.5.0", "raw=23"}));
}

// Each look at the addresses: what it saw before, what it sees now, and
// whether it registers anew and says there is no address.
TEST(LanNames, NoAddressIsSaidOnlyWhenAddressesWentAway) {
  struct Case {
    const char* lastIps;
    int lastRaw;
    const char* ips;
    int raw;
    bool failed;
    bool renew;
    bool sayNoAddress;
  } cases[] = {
      {"", 0, "", 0, false, false, false},
      // A raw port open before the network has an address is no news.
      {"", 0, "", 2323, false, true, false},
      {"", 2323, "", 2323, true, true, false},
      {"", 0, "10.0.0.2", 0, false, true, false},
      {"10.0.0.2", 0, "10.0.0.2", 0, false, false, false},
      {"10.0.0.2", 0, "10.0.0.2", 23, false, true, false},
      {"10.0.0.2", 0, "10.0.0.2,10.0.0.3", 0, false, true, false},
      {"10.0.0.2", 0, "", 0, false, true, true},
      {"10.0.0.2", 23, "", 23, true, true, true},
  };
  for (const auto& c : cases) {
    AnnounceStep step = announceStep(c.lastIps, c.lastRaw, c.ips, c.raw, c.failed);
    EXPECT_EQ(step.renew, c.renew) << c.lastIps << " -> " << c.ips << ", raw " << c.lastRaw << " -> " << c.raw;
    EXPECT_EQ(step.sayNoAddress, c.sayNoAddress)
        << c.lastIps << " -> " << c.ips << ", raw " << c.lastRaw << " -> " << c.raw;
  }
}

namespace {

std::string computerName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// avahi-browse's parsable form writes a blank in a name as \032.
std::string escaped(const std::string& name) {
  std::string out;
  for (char c : name) out += c == ' ' ? std::string("\\032") : std::string(1, c);
  return out;
}

class AnnouncementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = uniqueTempDir("orva-lan");
    lan = std::make_unique<LanNamespaces>(dir / "lan");
    ASSERT_EQ(lan->error(), "") << "the LAN announcement can't be tested: " << lan->error();
    host = announceHostFor(computerName()) + ".local";
  }
  void TearDown() override {
    browser.reset();
    bridge.reset();
    lan.reset();
    std::filesystem::remove_all(dir);
  }
  void startBridge(const std::string& name, const std::string& rawAddr) {
    nlohmann::json c = {{"httpAddr", "127.0.0.1:8023"},
                        {"rawAddr", rawAddr},
                        {"name", name},
                        {"serialPort", (dir / "no-laser").string()}};
    std::ofstream(dir / "config.json") << c.dump();
    bridge = std::make_unique<BridgeProcess>(std::vector<std::string>{"-config", (dir / "config.json").string()}, 20,
                                             lan->inside(0), lan->busEnv(0));
    ASSERT_TRUE(bridge->waitLog("web page and job API on 127.0.0.1:8023"));
  }
  void browse() {
    std::vector<std::string> argv = lan->inside(1);
    argv.insert(argv.end(), {"avahi-browse", "--resolve", "--parsable", "_orva._tcp"});
    browser = std::make_unique<ChildProgram>(argv, lan->busEnv(1));
  }
  // The resolved record as avahi-browse prints it, up to the text records.
  std::string resolved(const std::string& name) {
    return "=;" + lan->side(1).interface + ";IPv4;" + escaped(name) + ";_orva._tcp;local;" + host + ";" +
           lan->side(0).address + ";8023;";
  }
  std::string line(const std::string& start) {
    for (const auto& l : browser->lines())
      if (l.rfind(start, 0) == 0) return l;
    return {};
  }

  std::filesystem::path dir;
  std::unique_ptr<LanNamespaces> lan;
  std::string host;
  std::unique_ptr<BridgeProcess> bridge;
  std::unique_ptr<ChildProgram> browser;
};

}  // namespace

TEST_F(AnnouncementTest, TheOtherComputerSeesTheBridgeAndItsRename) {
  ASSERT_TRUE(lan->startAvahi(0));
  ASSERT_TRUE(lan->startAvahi(1));
  startBridge("Garage laser", ":2323");
  ASSERT_TRUE(bridge->waitLog("raw GRBL (LightBurn, Orva direct mode) on :2323"));
  ASSERT_TRUE(
      bridge->waitLog("announced as \"Garage laser\" on " + host + " (" + lan->side(0).address + "), port 8023"));
  browse();
  ASSERT_TRUE(browser->waitLog(resolved("Garage laser"), std::chrono::seconds(30)))
      << testing::PrintToString(browser->lines());
  std::string record = line(resolved("Garage laser"));
  EXPECT_EQ(record.substr(resolved("Garage laser").size()), "\"version=0.5.0\" \"raw=2323\"");

  // Renamed through the set-up route, addressed by the announced name (a
  // page opened as http://<host>:8023/ sends that).
  int status = 0;
  lan->within(0, [&] {
    httplib::Client c("127.0.0.1", 8023);
    auto r = c.Post("/api/setup", {{"Host", host + ":8023"}, {"Origin", "http://" + host + ":8023"}},
                    R"({"name":"Shed laser"})", "application/json");
    status = r ? r->status : -1;
  });
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(browser->waitLog(resolved("Shed laser"), std::chrono::seconds(30)));
  ASSERT_TRUE(browser->waitLog("-;" + lan->side(1).interface + ";IPv4;" + escaped("Garage laser") + ";_orva._tcp;local",
                               std::chrono::seconds(30)))
      << "the old name was never withdrawn";
  // Saving the same name again leaves the announcement alone: the next
  // rename is the only one announced after it.
  lan->within(0, [&] {
    httplib::Client c("127.0.0.1", 8023);
    for (const char* body : {R"({"name":"Shed laser"})", R"({"name":"Barn laser"})"}) {
      auto r = c.Post("/api/setup", body, "application/json");
      EXPECT_TRUE(r && r->status == 200) << body;
    }
  });
  ASSERT_TRUE(bridge->waitLog("announced as \"Barn laser\""));
  size_t shed = 0;
  for (const auto& l : bridge->lines()) shed += l.find("announced as \"Shed laser\"") != std::string::npos;
  EXPECT_EQ(shed, 1u);
}

TEST_F(AnnouncementTest, ABridgeStartedBeforeAvahiIsAnnouncedOnceItRuns) {
  ASSERT_TRUE(lan->startAvahi(1));
  startBridge("Early bird", "");
  ASSERT_TRUE(bridge->waitLog("Bonjour announcement failed: "));
  ASSERT_TRUE(lan->startAvahi(0));
  ASSERT_TRUE(bridge->waitLog("announced as \"Early bird\"", std::chrono::seconds(30)))
      << testing::PrintToString(bridge->lines());
  browse();
  ASSERT_TRUE(browser->waitLog(resolved("Early bird"), std::chrono::seconds(30)))
      << testing::PrintToString(bridge->lines()) << testing::PrintToString(browser->lines());
  // No raw port, no raw record.
  EXPECT_EQ(line(resolved("Early bird")).substr(resolved("Early bird").size()), "\"version=0.5.0\"");
  // Said once, not on every try.
  size_t failures = 0;
  for (const auto& l : bridge->lines()) failures += l.find("Bonjour announcement failed") != std::string::npos;
  EXPECT_EQ(failures, 1u) << testing::PrintToString(bridge->lines());
  // An orderly stop withdraws it.
  bridge->signal(SIGTERM);
  EXPECT_EQ(bridge->waitExit(), 0);
  EXPECT_TRUE(browser->waitLog("-;" + lan->side(1).interface + ";IPv4;" + escaped("Early bird") + ";_orva._tcp;local",
                               std::chrono::seconds(30)));
}

// avahi-daemon stopped and started again under a running bridge: the
// bridge waits for it and announces itself again as soon as it runs, saying
// once that the daemon is gone; also when the daemon is killed without a
// word. ("announced as" is said once the daemon has established it.)
TEST_F(AnnouncementTest, ABridgeIsAnnouncedAgainWhenAvahiComesBack) {
  ASSERT_TRUE(lan->startAvahi(0));
  ASSERT_TRUE(lan->startAvahi(1));
  startBridge("Phoenix", "");
  ASSERT_TRUE(bridge->waitLog("announced as \"Phoenix\"", std::chrono::seconds(30)))
      << testing::PrintToString(bridge->lines());
  browse();
  ASSERT_TRUE(browser->waitLog(resolved("Phoenix"), std::chrono::seconds(30)));
  const std::string gone = "-;" + lan->side(1).interface + ";IPv4;" + escaped("Phoenix") + ";_orva._tcp;local";
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "stopped" : "killed");
    const size_t bridgeSaid = bridge->lines().size();
    lan->side(0).avahi->signal(signal);
    ASSERT_TRUE(lan->side(0).avahi->waitExit().has_value());
    ASSERT_TRUE(bridge->waitLogAfter(bridgeSaid, "Bonjour announcement failed: Daemon not running"))
        << testing::PrintToString(bridge->lines());
    // A stopped daemon withdraws what it announced.
    if (signal == SIGTERM) {
      ASSERT_TRUE(browser->waitLog(gone, std::chrono::seconds(30)));
    }
    const size_t browserSaw = browser->lines().size();
    ASSERT_TRUE(lan->startAvahi(0)) << lan->error();
    ASSERT_TRUE(bridge->waitLogAfter(bridgeSaid, "announced as \"Phoenix\"", std::chrono::seconds(30)))
        << testing::PrintToString(bridge->lines());
    // What a killed daemon announced stays in the other computer's cache,
    // unchanged: only a withdrawn one is seen to come back.
    if (signal == SIGTERM) {
      ASSERT_TRUE(browser->waitLogAfter(browserSaw, resolved("Phoenix"), std::chrono::seconds(30)))
          << testing::PrintToString(browser->lines());
    }
    size_t failures = 0;
    const auto lines = bridge->lines();
    for (size_t i = bridgeSaid; i < lines.size(); ++i)
      failures += lines[i].find("Bonjour announcement failed") != std::string::npos;
    EXPECT_EQ(failures, 1u) << testing::PrintToString(lines);
  }
}

TEST_F(AnnouncementTest, TheRawRecordNamesTheListenerThatIsOpen) {
  ASSERT_TRUE(lan->startAvahi(0));
  ASSERT_TRUE(lan->startAvahi(1));
  browse();
  // Another program has the raw port: nothing is announced for it.
  int holder = -1;
  lan->within(0, [&] {
    holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(2323);
    if (::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(holder, 1) != 0) {
      ::close(holder);
      holder = -1;
    }
  });
  ASSERT_GE(holder, 0);
  startBridge("Held raw", ":2323");
  ASSERT_TRUE(bridge->waitLog("raw TCP on :2323 is off: "));
  ASSERT_TRUE(browser->waitLog(resolved("Held raw"), std::chrono::seconds(30)));
  EXPECT_EQ(line(resolved("Held raw")).substr(resolved("Held raw").size()), "\"version=0.5.0\"");
  bridge->signal(SIGTERM);
  ASSERT_EQ(bridge->waitExit(), 0);
  ::close(holder);

  // Any free port: the record names the one it got, which answers.
  startBridge("Any raw", "127.0.0.1:0");
  ASSERT_TRUE(browser->waitLog(resolved("Any raw"), std::chrono::seconds(30)));
  std::string text = line(resolved("Any raw")).substr(resolved("Any raw").size());
  const std::string head = "\"version=0.5.0\" \"raw=";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  int raw = std::atoi(text.substr(head.size()).c_str());
  ASSERT_GT(raw, 0) << text;
  std::string greeting;
  lan->within(0, [&] {
    GrblSender sender(raw);
    greeting = sender.rest();
  });
  EXPECT_EQ(greeting, "[MSG:Orva Bridge: no laser connected]\r\n");
}

// A bridge with a raw port whose network has no address yet: silent until
// addresses come, which it announces in text order without the link-local
// one, and it says so when they go again.
TEST_F(AnnouncementTest, LateAddressesInTextOrderThenTheirLoss) {
  ASSERT_TRUE(lan->startAvahi(0));
  ASSERT_TRUE(lan->startAvahi(1));
  ASSERT_TRUE(lan->setAddresses(0, {})) << lan->error();
  startBridge("Late network", ":2323");
  ASSERT_TRUE(bridge->waitLog("raw GRBL (LightBurn, Orva direct mode) on :2323"));
  ASSERT_TRUE(lan->setAddresses(0, {"10.77.0.1/24", "192.168.1.9/24", "192.168.1.10/24", "169.254.7.7/16"}))
      << lan->error();
  ASSERT_TRUE(
      bridge->waitLog("announced as \"Late network\" on " + host + " (10.77.0.1,192.168.1.10,192.168.1.9), port 8023",
                      std::chrono::seconds(30)))
      << testing::PrintToString(bridge->lines());
  EXPECT_FALSE(bridge->has("Bonjour: no network address yet")) << testing::PrintToString(bridge->lines());
  browse();
  const std::string seen =
      "=;" + lan->side(1).interface + ";IPv4;" + escaped("Late network") + ";_orva._tcp;local;" + host + ";";
  ASSERT_TRUE(browser->waitLog(seen, std::chrono::seconds(30))) << testing::PrintToString(browser->lines());
  for (const auto& l : browser->lines()) EXPECT_EQ(l.find("169.254."), std::string::npos) << l;

  ASSERT_TRUE(lan->setAddresses(0, {})) << lan->error();
  ASSERT_TRUE(bridge->waitLog("Bonjour: no network address yet", std::chrono::seconds(30)));
}
