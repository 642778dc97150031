// The camera developer switches as the shell starts them after its first
// frame, and the underlay's loop over a camera that fails and recovers.
#include <stdlib.h>

#include "bed_camera.h"
#include "camera_fixture.h"
#include "design/camera_calibration_sheet.h"
#include "design/camera_calibrations.h"
#include "design/camera_dev_hooks.h"
#include "design/camera_underlay.h"
#include "shell/shell.h"

namespace {

// Runs the line-up and material switches through environment variables, and the underlay's picture
// loop through its own setter. A switch's variable and the stored line-up are set before the shell
// is built, and the bridge is connected afterwards. Results are read from the stored model, the
// underlay and the lines the fake laser received. The variables belong to the whole process, so
// TearDown clears them even when an assertion ended the test early; otherwise later shells would
// start with them.
class SwitchTest : public CameraTest {
 protected:
  void TearDown() override {
    ::unsetenv("ORVA_LINEUP");
    ::unsetenv("ORVA_MATERIAL");
    CameraTest::TearDown();
  }
  // Matches at the start of a line and nowhere else. It is a plain prefix, so "G1" would also pick
  // up a line starting "G10".
  std::vector<std::string> linesLike(const std::string& start) const {
    std::vector<std::string> out;
    for (const auto& l : bridge->fake().lines())
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(SwitchTest, TheLineUpSwitchLinesUpFromTheDotsOnTheCardAndKeepsTheMeasuredHeight) {
  WatchedBed watched(bridge->fake(), *camera);
  // The dots are put on the bed and the picture redrawn before the shell starts, since this run
  // burns none itself.
  watched.bed.burnedBefore = dotsJob();
  watched.bed.show();
  // A poor old line-up with a height. Its 9.5 tells old from new in the wait below, and because it
  // is stored first, load() has a model to dereference at every poll.
  CameraCalibrations::save(app(), Json{{"dots", 3}, {"rmsMM", 9.5}, {"cameraHeight", 85}}, "Workshop");
  ::setenv("ORVA_LINEUP", "use", 1);
  ScopedWindow<Shell> window(assembly());
  connected();
  ASSERT_TRUE(
      waitUntil([&] { return CameraCalibrations::load(app(), "Workshop")->value("rmsMM", 9.5) < 0.5; }, 120000));
  const Json stored = *CameraCalibrations::load(app(), "Workshop");
  EXPECT_EQ(stored["cameraHeight"], 85) << "the height set in the material section outlives a new line-up";
  EXPECT_LT(orva::test::worstErrorMM(stored, BedCamera::lens(), BedCamera::kW, BedCamera::kH), 0.5);
  EXPECT_TRUE(assembly().underlay().enabled());
  ASSERT_TRUE(waitUntil([&] { return window.window.findChild<CameraCalibrationSheet*>() == nullptr; }));
  EXPECT_EQ(linesLike("$J=").size(), 2u) << "one picture at each back corner";
  EXPECT_TRUE(linesLike("G1").empty()) << "nothing burned";
}

TEST_F(SwitchTest, TheMaterialSwitchRemembersTheEmptyBedAndFitsTheDesignToWhatLiesOnItLater) {
  WatchedBed watched(bridge->fake(), *camera, true);
  CameraCalibrations::save(app(), linedUpModel(), "Workshop");
  ASSERT_FALSE(app().run("setBed", Json{{"width", BedCamera::kW}, {"height", BedCamera::kH}, {"maxPower", 1000}}));
  const std::string svg = (dir / "one.svg").string();
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                        "<rect x='10' y='10' width='40' height='20' fill='none' stroke='black'/></svg>";
  ASSERT_FALSE(app().run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg}, {"name", "one.svg"}}));
  ::setenv("ORVA_MATERIAL", "empty", 1);
  ScopedWindow<Shell> window(assembly());
  connected();
  // The board may be laid only once the empty bed is remembered. Laid earlier it would be in both
  // pictures, with no difference left to find.
  ASSERT_TRUE(waitUntil([&] { return assembly().underlay().emptyBedDate("Workshop").has_value(); }, 60000));
  EXPECT_EQ(linesLike("$J="), (std::vector<std::string>{"$J=G90G21X0.5Y299.5F3000"}));

  watched.bed.things = {orva::test::SceneBox{200, 150, 160, 100, -12, 0, 4, {120, 165, 205}, {70, 108, 150}, 0.1, {}}};
  watched.bed.show();
  assembly().underlay().setThickness(4);
  // A copy, so that the later comparison still has the transform from before the fit.
  const Json placedBefore = (*app().view())["shapes"][0]["transform"];
  ::setenv("ORVA_MATERIAL", "fit", 1);
  // The shell's own start has already used the first value, so the hooks are run again by hand for
  // the second. Waiting for them to finish lets the results be read straight after.
  finish(cameraDevHooks(window.content, app()));
  ASSERT_TRUE(assembly().underlay().material()) << assembly().underlay().problem().value_or("");
  EXPECT_NEAR((*assembly().underlay().material())["angle"].get<double>(), -12, 1);
  const Json& shape = (*app().view())["shapes"][0];
  EXPECT_NE(shape["transform"], placedBefore) << "fitted to the board";
  // Held to the angle that was found, not to −12. A find of −11.6 would pass the check above, and
  // the design must then be turned by −11.6 as well.
  EXPECT_NEAR(shape["placement"]["rotation"].get<double>(), (*assembly().underlay().material())["angle"].get<double>(),
              1e-6);
}

TEST_F(SwitchTest, AFailingCameraKeepsTheLastPictureAndIsTriedAgainEveryTwoSeconds) {
  WatchedBed watched(bridge->fake(), *camera, true);
  CameraCalibrations::save(app(), linedUpModel(), "Workshop");
  CameraUnderlay& u = assembly().underlay();
  u.setEnabled(true);
  connected();
  ASSERT_TRUE(waitUntil([&] { return u.image().has_value(); }, 30000));
  // A QImage made anew has another cache key, so a changed key shows that a new picture came, even
  // if it looks the same.
  const qint64 first = u.image()->cacheKey();
  camera->setMode("fail the camera is unplugged");
  // Waits up to here are left out, so the retries counted are those after the camera began to
  // fail.
  const size_t before = watched.clock.waits.size();
  auto retries = [&] {
    return std::count(watched.clock.waits.begin() + std::ptrdiff_t(before), watched.clock.waits.end(),
                      std::chrono::milliseconds(2000));
  };
  ASSERT_TRUE(waitUntil([&] { return retries() >= 2; }, 30000));
  // Two retries have gone by and the picture from before the failure is still there.
  ASSERT_TRUE(u.image());
  camera->setMode("ok");
  ASSERT_TRUE(waitUntil([&] { return u.image() && u.image()->cacheKey() != first; }, 30000));

  // Off drops the picture at once; the loop of a bridge let go never draws again.
  u.setEnabled(false);
  EXPECT_FALSE(u.image());
  // Read after switching off, so the rise checked below comes from switching on again.
  const int generation = u.generation();
  u.setEnabled(true);
  EXPECT_GT(u.generation(), generation);
  assembly().laser().disconnectBridge();
  EXPECT_EQ(u.bridge(), nullptr);
}

}  // namespace
