// The ways into the camera tools: the design screen's More menu and the
// bridge screen's camera card, against the real bridge.
#include <QAction>

#include "camera_fixture.h"
#include "child.h"
#include "design/camera_calibration_sheet.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"
#include "design/design_controller.h"
#include "design/design_screen.h"
#include "design/modal_sheet.h"
#include "laser/camera_line_up.h"
#include "shell/shell.h"

namespace {

// Opens the whole shell in a window and drives two ways to the line-up sheet: the More menu's
// actions, found by label, and a direct call for a given bridge. Either way the sheet is looked up
// under the window until it appears. What the menu offers depends on the bridge's stored line-up
// and on the underlay's switch, so it is asked for afresh after each change.
QAction* entry(const QList<QAction*>& menu, const QString& label) {
  for (QAction* a : menu)
    if (a->text() == label) return a;
  return nullptr;
}

// The sheet may need turns of the event loop to appear, so this polls. It returns null when the
// wait runs out, which callers must assert on.
CameraCalibrationSheet* shownLineUp(QWidget* window) {
  CameraCalibrationSheet* found = nullptr;
  waitUntil([&] { return (found = window->findChild<CameraCalibrationSheet*>()) != nullptr; });
  return found;
}

TEST_F(CameraTest, TheMoreMenuOffersTheCameraOnBedOnlyForALinedUpBridgeAndOpensTheLineUp) {
  ScopedWindow<Shell> window(assembly());
  DesignScreen* screen = child<DesignScreen>(window.content, "designScreen");
  BridgeController& c = connected();
  auto more = screen->moreMenu();
  EXPECT_FALSE(entry(more, "Show Camera on Bed")->isEnabled()) << "a bridge without a line-up";
  ASSERT_TRUE(entry(more, "Line Up the Camera…")->isEnabled());
  entry(more, "Line Up the Camera…")->trigger();
  // The list is the caller's to delete, and pointers from entry() die with it.
  qDeleteAll(more);
  CameraCalibrationSheet* lineUp = shownLineUp(&window.window);
  ASSERT_TRUE(lineUp);
  EXPECT_EQ(lineUp->stage(), CameraCalibrationSheet::Stage::setup);
  lineUp->sheet()->dismiss();

  // Saved under the connected bridge's own name; under another name the entry would stay disabled.
  CameraCalibrations::save(app(), Json{{"dots", 10}, {"rmsMM", 0.2}}, CameraCalibrations::bridgeName(c));
  more = screen->moreMenu();
  ASSERT_TRUE(entry(more, "Show Camera on Bed")->isEnabled());
  entry(more, "Show Camera on Bed")->trigger();
  qDeleteAll(more);
  EXPECT_TRUE(assembly().underlay().enabled());
  more = screen->moreMenu();
  EXPECT_TRUE(entry(more, "Hide Camera on Bed"));
  qDeleteAll(more);
}

TEST_F(CameraTest, TheCameraCardsWayInOpensTheLineUpForItsBridge) {
  ScopedWindow<Shell> window(assembly());
  BridgeController& c = connected();
  openCameraLineUp(window.content, c);
  CameraCalibrationSheet* lineUp = shownLineUp(&window.window);
  ASSERT_TRUE(lineUp);
  EXPECT_EQ(lineUp->sheet()->findChildren<QWidget*>("cameraLivePicture").size(), 1)
      << "the live picture of that bridge's camera";
}

}  // namespace
