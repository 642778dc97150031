/*
 * Drives the DirectRoad calls against a LaserMachine that talks over TCP to a fake GRBL controller
 * in the same process. Where a test needs certain settings or a head position, it sets them before
 * connecting, since the machine learns them from the controller's replies. Results are checked in
 * three places: the returned text, where an empty optional means success, the lines the controller
 * received, and the request the shared engine saw last.
 */
#include <gtest/gtest.h>

#include "engine.h"
#include "fake_grbl.h"
#include "laser/direct_road.h"
#include "laser/laser_machine.h"
#include "laser_test_support.h"

namespace {

bool sawLine(const FakeGrbl& fake, const QByteArray& line) {
  return std::find(fake.lines.begin(), fake.lines.end(), line) != fake.lines.end();
}

PendingJob bedJob() {
  PendingJob j;
  j.name = "Coaster";
  j.lines = {"G0X10Y20", "G1X110Y70F3000"};
  // X, Y, width and height: the lines run from X10 to X110 and Y20 to Y70, which gives 10, 20,
  // 100, 50.
  j.bounds = std::vector<double>{10, 20, 100, 50};
  return j;
}

class DirectRoadTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    port = fake.listen();
  }
  // The machine has to count the bytes in GRBL's receive buffer, so a single overflow fails the
  // test at its end.
  void TearDown() override { EXPECT_EQ(fake.overflows.load(), 0); }
  void connect() {
    machine.connect("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& l : machine.console())
        if (l.text == "[OPT:V,15,128]") return machine.status().has_value();
      return false;
    }));
  }
  FakeGrbl fake;
  quint16 port = 0;
  LaserMachine machine{{.settingsCheckInterval = std::chrono::milliseconds(20)}};
};

TEST_F(DirectRoadTest, NotConnectedAnswers) {
  EXPECT_FALSE(DirectRoad::isConnected(machine));
  EXPECT_FALSE(DirectRoad::laserPosition(machine));
  EXPECT_EQ(finish(DirectRoad::readSettings(machine)), QString("Connect to the laser on the Laser tab first."));
  EXPECT_EQ(DirectRoad::runFrame(machine, {"G0X0"}), QString("Connect to the laser on the Laser tab first."));
}

TEST_F(DirectRoadTest, GettersFollowTheMachine) {
  fake.settings[112] = "800";
  fake.settings[122] = "25";
  fake.mx = 30, fake.my = 40;
  fake.wx = 10, fake.wy = 5;
  connect();
  EXPECT_TRUE(DirectRoad::isConnected(machine));
  // The work position is the machine position less the offset: 30 - 10 = 20 and 40 - 5 = 35.
  EXPECT_EQ(DirectRoad::laserPosition(machine), QPointF(20, 35));
  // The bed stays unknown until the settings have been read.
  EXPECT_FALSE(DirectRoad::bedSize(machine));
  EXPECT_EQ(finish(DirectRoad::readSettings(machine)), std::nullopt);
  EXPECT_EQ(DirectRoad::bedSize(machine), QSizeF(400, 300));
  EXPECT_EQ(DirectRoad::maxPower(machine), 255.0);
  EXPECT_EQ(DirectRoad::rapidRate(machine), 6000.0);
  EXPECT_EQ(DirectRoad::acceleration(machine), 500.0);
  EXPECT_EQ(DirectRoad::zRapidRate(machine), 800.0);
  EXPECT_EQ(DirectRoad::zAcceleration(machine), 25.0);
}

TEST_F(DirectRoadTest, FramingRunsAsAJobAndIsRefusedDuringOne) {
  connect();
  EXPECT_EQ(DirectRoad::runFrame(machine, {"G0X1Y1", "G1X2F3000", "M5"}), std::nullopt);
  EXPECT_EQ(machine.progress()->name, "Frame");
  // No event loop has run since the first frame started, so that job is still active.
  EXPECT_EQ(DirectRoad::runFrame(machine, {"G0X1"}), QString("The laser isn't ready to frame."));
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
}

TEST_F(DirectRoadTest, ABurningFrameReadsThePowerScaleFirst) {
  connect();
  // No settings have been read yet, so the frame has to fetch the power scale itself.
  ASSERT_FALSE(machine.maxSpindle());
  EXPECT_EQ(finish(DirectRoad::frameJob(machine, bedJob(), false, 2, 3000)), std::nullopt);
  EXPECT_TRUE(sawLine(fake, "$$"));
  const Json r = Engine::shared().call("lastRequest");
  EXPECT_EQ(r["maxS"], 255) << "the laser's own $30, not a guess";
  // Power is given in percent and reaches the engine as a fraction: 2 / 100 = 0.02.
  EXPECT_EQ(r["power"], 0.02);
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
}

TEST_F(DirectRoadTest, ADarkFrameNeedsNoScaleAndALaserWithoutOneGetsTheDefault) {
  fake.settings.erase(30);
  connect();
  // At zero power the S scale doesn't matter, so no $$ goes out.
  EXPECT_EQ(finish(DirectRoad::powerScaleForFraming(machine, 0)), std::nullopt);
  EXPECT_FALSE(sawLine(fake, "$$"));
  EXPECT_EQ(finish(DirectRoad::frameJob(machine, bedJob(), true, 1, 1500)), std::nullopt);
  EXPECT_TRUE(sawLine(fake, "$$"));
  EXPECT_EQ(Engine::shared().call("lastRequest")["maxS"], 1000);
  EXPECT_EQ(Engine::shared().call("lastRequest")["bed"], Json::parse("[0,0,400.0,300.0]"));
}

TEST_F(DirectRoadTest, FramingWithoutABurnBoxSaysSo) {
  connect();
  PendingJob j = bedJob();
  j.bounds.reset();
  EXPECT_EQ(finish(DirectRoad::frameJob(machine, j, false, 0, 3000)),
            QString("Orva doesn't know where the laser is yet."));
}

TEST_F(DirectRoadTest, ALaserPositionJobIsPlacedAtTheHeadAndStreamed) {
  fake.mx = 50, fake.my = 40;
  connect();
  PendingJob j = bedJob();
  j.startsAtLaserPosition = true;
  EXPECT_EQ(finish(DirectRoad::startPendingJob(machine, j)), std::nullopt);
  EXPECT_EQ(Engine::shared().call("lastRequest")["placeAt"], Json::parse("[50.0,40.0]"));
  ASSERT_TRUE(waitUntil([&] { return !machine.isJobActive(); }));
  EXPECT_EQ(machine.progress()->state, JobState::of(JobStateKind::completed));
  EXPECT_TRUE(sawLine(fake, "G1X110Y70F3000"));
  EXPECT_EQ(finish(DirectRoad::startPendingJob(machine, bedJob())), std::nullopt);
  machine.disconnect();
  EXPECT_EQ(finish(DirectRoad::startPendingJob(machine, bedJob())), QString("The laser isn't ready for a job."));
}

}  // namespace
