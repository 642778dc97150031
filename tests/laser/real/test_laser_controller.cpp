/*
 * Runs a LaserController against a fake GRBL on a loopback port and checks what it reports and
 * what it sends. The fixture starts the fake first, because the controller's machine connects to
 * the port it returns. Each test then either asks while unconnected or calls connect() and follows
 * replies back as position, settings or job progress. Results of asynchronous calls are collected
 * with finish(), and changes that arrive later are polled for with waitUntil.
 */
#include <gtest/gtest.h>

#include "fake_grbl.h"
#include "laser/keep_awake.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser_app_fixture.h"

namespace {

class LaserControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    port = fake.listen();
    state = folder.load();
    controller = std::make_unique<LaserController>(*state);
    QObject::connect(&laser(), &LaserController::changed, [this] { ++notified; });
  }
  // Holds for every test here: no way of sending may have overrun the receive buffer that the fake
  // models.
  void TearDown() override { EXPECT_EQ(fake.overflows.load(), 0); }
  LaserController& laser() { return *controller; }
  void connect() {
    laser().machine().connect("127.0.0.1", port);
    // Being connected isn't enough, since the position is known only after the first status reply.
    // A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(waitUntil([&] { return laser().isConnected() && laser().laserPosition().has_value(); }));
  }

  LaserAppFolder folder;
  FakeGrbl fake;
  quint16 port = 0;
  std::unique_ptr<AppState> state;
  // Declared last of the objects, so it goes first, while the state it refers to and the fake it
  // talks to still exist.
  std::unique_ptr<LaserController> controller;
  int notified = 0;
};

TEST_F(LaserControllerTest, NotConnectedAnswers) {
  EXPECT_FALSE(laser().isConnected());
  EXPECT_FALSE(laser().laserPosition());
  EXPECT_FALSE(laser().bedSize());
  EXPECT_EQ(finish(laser().readSettings()), "Connect to the laser on the Laser tab first.");
  EXPECT_EQ(finish(laser().runFrame({"G0X0"})), "Connect to the laser on the Laser tab first.");
}

TEST_F(LaserControllerTest, StatusPositionReachesLaserPositionAndNotifies) {
  // The fake reports machine position and work offset, and the laser's position is their
  // difference: 30 - 10 = 20 and 40 - 5 = 35.
  fake.mx = 30, fake.my = 40, fake.wx = 10, fake.wy = 5;
  connect();
  EXPECT_EQ(laser().laserPosition(), QPointF(20, 35));
  EXPECT_GT(notified, 0);
}

TEST_F(LaserControllerTest, ReadSettingsFillsBedAndPower) {
  connect();
  EXPECT_EQ(finish(laser().readSettings()), std::nullopt);
  EXPECT_EQ(laser().bedSize(), QSizeF(400, 300));
  EXPECT_EQ(laser().maxPower(), 255.0);
  EXPECT_EQ(laser().rapidRate(), 6000.0);
  EXPECT_EQ(laser().acceleration(), 500.0);
}

TEST_F(LaserControllerTest, RunFrameStreamsLinesAndKeepsAwakeWhileItRuns) {
  connect();
  fake.bytesPerSecond = 200;  // slow enough to see the job running
  bool awakeSeen = false;
  QObject::connect(&laser(), &LaserController::changed, [&] { awakeSeen = awakeSeen || laser().keepAwake().isOn(); });
  EXPECT_EQ(finish(laser().runFrame({"G0X0Y0", "G1X10F3000", "G1Y10"})), std::nullopt);
  // The first call has returned without an error while its lines are still streaming, so a second
  // frame at this point must be turned away.
  EXPECT_EQ(finish(laser().runFrame({"G0X0"})), "The laser isn't ready to frame.");
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = laser().machine().progress();
    return p && p->state.kind == JobStateKind::completed;
  }));
  EXPECT_TRUE(awakeSeen);
  EXPECT_FALSE(laser().keepAwake().isOn());
  std::vector<QByteArray> gcode;
  // The fake also records lines that aren't part of the frame, such as settings queries, so only
  // those starting with G are compared.
  for (const auto& l : fake.lines)
    if (l.startsWith("G")) gcode.push_back(l);
  EXPECT_EQ(gcode, (std::vector<QByteArray>{"G0X0Y0", "G1X10F3000", "G1Y10"}));
}

}  // namespace
