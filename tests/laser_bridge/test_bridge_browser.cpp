// Finding bridges on the network with the system's Avahi daemon: real
// daemons in network namespaces the test makes, services announced from the
// other side of a veth pair.
#include "laser/bridge_browser.h"
#include "laser/bridge_error.h"
#include "mdns_lab.h"
#include "road_fixture.h"

namespace {

std::vector<std::string> names(const BridgeBrowser& b) {
  std::vector<std::string> out;
  for (const auto& f : b.found()) out.push_back(f.name);
  return out;
}

TEST(BridgeBrowserRules, NamesAndOrder) {
  EXPECT_EQ(BridgeBrowser::nameOf("Workshop Pi._orva._tcp.local"), "Workshop Pi");
  EXPECT_EQ(BridgeBrowser::nameOf("odd.example"), "odd.example");
  std::vector<FoundBridge> list = {
      {"beta", "beta._orva._tcp.local"}, {"Alpha", "Alpha._orva._tcp.local"}, {"Beta", "Beta._orva._tcp.local"}};
  BridgeBrowser::sortByName(list);
  EXPECT_EQ(list[0].name, "Alpha");
  EXPECT_EQ(list[1].name, "Beta");
  EXPECT_EQ(list[2].name, "beta");
}

TEST(BridgeBrowserRules, ResolvingWithoutDiscoveryRunningSaysTheBridgeDidntAnswer) {
  roadApp();
  BridgeBrowser browser;
  EXPECT_EQ(failure(browser.resolve({"Shed", "Shed._orva._tcp.local"})), "That bridge didn't answer.");
}

TEST(BridgeBrowserLab, TwoBridgesAppearAndOneThatGoesAwayDisappears) {
  roadApp();
  MdnsLab lab;
  ASSERT_FALSE(lab.problem()) << *lab.problem();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lab.busA().c_str(), 1);
  BridgeBrowser browser;
  browser.start();
  ASSERT_TRUE(browser.running()) << "the browser found no Avahi daemon on the lab's bus";
  auto* workshop = lab.publish("Workshop", "_orva._tcp", 8023);
  auto* garage = lab.publish("garage", "_orva._tcp", 8099);
  ASSERT_TRUE(workshop && garage);
  lab.publish("Printer", "_ipp._tcp", 631);  // another service type is no bridge
  ASSERT_TRUE(waitUntil([&] { return browser.found().size() == 2; }, 20000));
  EXPECT_EQ(names(browser), (std::vector<std::string>{"Workshop", "garage"}));
  EXPECT_EQ(browser.found()[0].fullName, "Workshop._orva._tcp.local");
  const BridgeAddress where = finish(browser.resolve(browser.found()[1]));
  EXPECT_EQ(where.host, lab.addressB());
  EXPECT_EQ(where.port, 8099);
  lab.withdraw(garage);
  // Forgotten once it has been quiet for 15 s.
  ASSERT_TRUE(waitUntil([&] { return browser.found().size() == 1; }, 30000));
  EXPECT_EQ(names(browser), std::vector<std::string>{"Workshop"});
  browser.stop();
  EXPECT_FALSE(browser.running());
  EXPECT_EQ(names(browser), std::vector<std::string>{"Workshop"});  // the list outlives a stop
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus().c_str(),
           1);  // no bridge of a test announces itself on this computer's network
}

}  // namespace
