// The camera line-up end to end, with no camera: the bridge's fake camera
// serves pictures rendered from a known camera looking at the fake laser's
// bed, on which the dots the engine asked for are "burned" where the laser
// was sent. The line-up runs through the real dialog, the real engine and the
// real bridge program.
#include <QPushButton>
#include <QTest>

#include "bed_camera.h"
#include "camera_fixture.h"
#include "child.h"
#include "design/camera_calibration_sheet.h"
#include "design/camera_calibrations.h"
#include "design/camera_moves.h"
#include "design/camera_underlay.h"
#include "design/design_screen.h"
#include "design/modal_sheet.h"
#include "pill_button.h"
#include "shell/shell.h"

namespace {

class LineUpTest : public CameraTest {
 protected:
  CameraCalibrationSheet* open(QWidget* owner) {
    sheet = showCameraCalibration(owner, connected());
    return sheet;
  }
  PillButton* button(const char* name) {
    PillButton* b = nullptr;
    waitUntil([&] { return sheet && (b = sheet->sheet()->findChild<PillButton*>(name)) != nullptr; });
    return b;
  }
  // Waits until the run has ended, whichever way.
  bool ended() {
    return waitUntil(
        [&] {
          return !sheet || sheet->stage() == CameraCalibrationSheet::Stage::done ||
                 sheet->stage() == CameraCalibrationSheet::Stage::failed;
        },
        180000);
  }
  std::vector<std::string> jogs() const {
    std::vector<std::string> out;
    for (const auto& l : bridge->fake().lines())
      if (l.rfind("$J=", 0) == 0) out.push_back(l);
    return out;
  }
  static void save(QWidget* w, const char* name) {
    const QString file = QString::fromStdString((std::filesystem::temp_directory_path() / name).string());
    w->grab().save(file);
  }

  QPointer<CameraCalibrationSheet> sheet;
};

TEST_F(LineUpTest, BurningTheDotsLinesTheCameraUpWithinHalfAMillimetreAndUseThisKeepsIt) {
  WatchedBed watched(bridge->fake(), *camera);
  ScopedWindow<Shell> window(assembly());
  setDialogAnswerers([](const QString&, const QString&) { return true; },
                     [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });
  open(window.content);
  const size_t linesBefore = bridge->fake().lineCount();
  button("burnDots")->click();
  ASSERT_TRUE(ended());
  ASSERT_EQ(sheet->stage(), CameraCalibrationSheet::Stage::done) << sheet->problem();

  // Before and after the burn, the head parked at each back corner in turn.
  const std::string left = "$J=G90G21X0.5Y299.5F3000", right = "$J=G90G21X399.5Y299.5F3000";
  EXPECT_EQ(jogs(), (std::vector<std::string>{left, right, left, right}));
  const auto lines = bridge->fake().lines();
  EXPECT_GT(lines.size() - linesBefore, size_t(sheet->dotCount())) << "the dots' job reached the laser";
  ASSERT_TRUE(assembly().laser().bridge()->status()->machine.job);
  EXPECT_EQ(assembly().laser().bridge()->status()->machine.job->name, "Camera calibration");

  const Json model = *sheet->model();
  EXPECT_EQ(model["dots"], sheet->dotCount()) << "between the two pictures every dot shows";
  EXPECT_LT(orva::test::worstErrorMM(model, BedCamera::lens(), BedCamera::kW, BedCamera::kH), 0.5);
  EXPECT_TRUE(sheet->preview());
  EXPECT_EQ(sheet->cancelButton()->text(), "Not now");
  ASSERT_TRUE(sheet->useButton()->isEnabled());
  EXPECT_EQ(sheet->useButton()->text(), "Use This");
  ASSERT_TRUE(waitUntil([&] { return sheet->sheet()->findChild<QWidget*>("gridMarks") != nullptr; }));
  save(child<QWidget>(sheet->sheet(), "sheetPanel"), "orva-line-up-result.png");

  sheet->useButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !sheet; }));
  EXPECT_EQ(CameraCalibrations::load(app(), "Workshop"), model);
  EXPECT_TRUE(assembly().underlay().enabled());
  // The underlay follows the camera at once: its picture is the bed, flat.
  ASSERT_TRUE(waitUntil([&] { return assembly().underlay().image().has_value(); }, 30000));
  const QImage flat = *assembly().underlay().image();
  const Json& designBed = (*app().view())["bed"];
  EXPECT_NEAR(double(flat.width()) / flat.height(),
              designBed["width"].get<double>() / designBed["height"].get<double>(), 0.02)
      << "flattened onto the design's bed";
  save(child<DesignScreen>(window.content, "designScreen"), "orva-underlay.png");
}

TEST_F(LineUpTest, AFailedStepShowsItsMessageAndTheDotsAlreadyBurnedCanBeUsedAfter) {
  WatchedBed watched(bridge->fake(), *camera);
  ScopedWindow<Shell> window(assembly());
  BridgeController& c = connected();
  setLaserState(c, "Alarm:1");
  open(window.content);
  button("useBurnedDots")->click();
  ASSERT_TRUE(ended());
  EXPECT_EQ(sheet->stage(), CameraCalibrationSheet::Stage::failed);
  EXPECT_EQ(sheet->problem(), "The laser is in alarm. Unlock or home it, then try again.");
  ASSERT_TRUE(waitUntil([&] { return sheet->sheet()->findChild<QWidget*>("problemCard") != nullptr; }));
  EXPECT_TRUE(jogs().empty()) << "nothing moved";

  // A camera that fails: the bridge's words.
  setLaserState(c, "Idle");
  camera->setMode("fail the camera is unplugged");
  button("useBurnedDots")->click();
  ASSERT_TRUE(ended());
  EXPECT_EQ(sheet->stage(), CameraCalibrationSheet::Stage::failed);
  EXPECT_FALSE(sheet->problem().empty());
}

TEST_F(LineUpTest, ABurnTheLaserRefusesHalfwayFailsWithHowItEnded) {
  WatchedBed watched(bridge->fake(), *camera);
  ScopedWindow<Shell> window(assembly());
  setDialogAnswerers([](const QString&, const QString&) { return true; }, {});
  open(window.content);
  // The two parks go first, then the dots' job; its tenth line is refused.
  bridge->fake().failLine(bridge->fake().lineCount() + 2 + 10, "error:22");
  button("burnDots")->click();
  ASSERT_TRUE(ended());
  EXPECT_EQ(sheet->stage(), CameraCalibrationSheet::Stage::failed);
  EXPECT_EQ(sheet->problem().rfind("The dots didn't finish burning: ", 0), 0u) << sheet->problem();
  EXPECT_EQ(sheet->problem().back(), '.');
  EXPECT_EQ(jogs().size(), 2u) << "no pictures after a burn that didn't finish";
}

TEST_F(LineUpTest, CancelWhileBurningClosesAtOnceAndStopsTheLaser) {
  WatchedBed watched(bridge->fake(), *camera);
  ScopedWindow<Shell> window(assembly());
  setDialogAnswerers([](const QString&, const QString&) { return true; }, {});
  open(window.content);
  // The two parks before the burn go through; the dots never finish.
  bridge->fake().setAutoConsume(false);
  bridge->fake().allow(2);
  button("burnDots")->click();
  ASSERT_TRUE(waitUntil(
      [&] {
        return sheet && sheet->step() == "Burning the dots…" && assembly().laser().bridge()->status()->machine.job &&
               assembly().laser().bridge()->status()->machine.job->name == "Camera calibration";
      },
      60000));
  sheet->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !sheet; }));
  bridge->fake().setAutoConsume(true);
  ASSERT_TRUE(waitUntil([&] {
    finish(assembly().laser().bridge()->refresh());
    const auto& job = assembly().laser().bridge()->status()->machine.job;
    return job && job->state == BridgeJobState::stopped;
  }));
}

TEST_F(LineUpTest, AFreshFrameIsAPictureTakenAfterItWasAskedFor) {
  camera->setFps(5);  // a frame every 200 ms: the first reply is long back before six more come
  const std::string before = FakeCameraFolder::bedJpeg(64, 48), after = FakeCameraFolder::bedJpeg(96, 72);
  camera->writeFrame(before);
  QuickClock clock;
  BridgeController& c = connected();
  ASSERT_EQ(finish(c.client().cameraFrame(0)).jpeg.toStdString(), before);
  clock.onWait = [&](size_t) { camera->writeFrame(after); };
  const QByteArray fresh = finish(CameraMoves::freshFrame(c));
  EXPECT_EQ(fresh.toStdString(), after);
  EXPECT_EQ(clock.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(800)}));
}

}  // namespace
