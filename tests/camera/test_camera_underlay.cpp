// The camera underlay's own rules that need no camera: the stored line-ups
// and camera heights, the empty bed's file, switching on and off, and the
// messages of a find that can't start.
#include "camera_fixture.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"

namespace {

// Sets preferences, files and switches directly and reads back what the underlay and the stored
// line-ups make of them. A line-up is one JSON object kept in the preferences under the bridge's
// name, and the camera height is a field inside it, so a height needs a line-up first. The empty
// bed is a file in the app's folder, found by the same name. The changed signal is what tells
// listeners about a new height or thickness.
const Json kModel = {{"dots", 117}, {"rmsMM", 0.12}, {"focal", 900}};

TEST_F(CameraTest, ALineUpIsStoredWholePerBridgeUnderItsReportedNameElseItsHost) {
  BridgeController& c = connected();
  EXPECT_EQ(CameraCalibrations::bridgeName(c), "Workshop");
  // Not connected, so there is no reported name to use.
  BridgeController unseen("192.0.2.7", false, 8080);
  EXPECT_EQ(CameraCalibrations::bridgeName(unseen), "192.0.2.7") << "no status yet: the host";

  EXPECT_EQ(CameraCalibrations::load(app(), "Workshop"), std::nullopt);
  CameraCalibrations::save(app(), kModel, "Workshop");
  EXPECT_EQ(CameraCalibrations::load(app(), "Workshop"), kModel);
  EXPECT_EQ(app().prefs().get("camera.model.Workshop"), kModel);
  EXPECT_EQ(CameraCalibrations::load(app(), "Attic"), std::nullopt);
  // A stored value of the wrong kind reads as no line-up, so callers have one case to handle, not
  // two.
  app().prefs().set("camera.model.Attic", "not a model");
  EXPECT_EQ(CameraCalibrations::load(app(), "Attic"), std::nullopt);
}

TEST_F(CameraTest, TheCameraHeightLivesInTheStoredModelAndZeroRemovesIt) {
  CameraUnderlay& u = assembly().underlay();
  // Storing a height alone would create a model holding nothing else, and the bridge would then
  // pass for lined up.
  u.setCameraHeight("Workshop", 85);
  EXPECT_EQ(CameraCalibrations::load(app(), "Workshop"), std::nullopt) << "no line-up: nothing stored";
  EXPECT_EQ(u.cameraHeight("Workshop"), std::nullopt);

  CameraCalibrations::save(app(), kModel, "Workshop");
  // Counting starts after the first attempt and the save, so the two expected at the end are the
  // 85 and the 0.
  int notified = 0;
  QObject::connect(&u, &CameraUnderlay::changed, [&] { ++notified; });
  u.setCameraHeight("Workshop", 85);
  EXPECT_EQ(u.cameraHeight("Workshop"), 85);
  EXPECT_EQ((*CameraCalibrations::load(app(), "Workshop"))["rmsMM"], 0.12) << "the rest of the model stays";
  u.setCameraHeight("Workshop", 0);
  EXPECT_EQ(u.cameraHeight("Workshop"), std::nullopt);
  EXPECT_FALSE(CameraCalibrations::load(app(), "Workshop")->contains("cameraHeight"));
  EXPECT_EQ(notified, 2);
}

// Letters and digits stay, "ü" included, and each other UTF-16 unit becomes a hyphen. "../../etc"
// has six such units, giving six hyphens after the prefix's own, so no dots or slashes are left to
// lead out of the folder.
TEST_F(CameraTest, TheEmptyBedFileIsNamedSafelyInTheCameraFolder) {
  CameraUnderlay& u = assembly().underlay();
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"Laser room #2", "empty-bed-Laser-room--2.jpg"},
               {"Werkstatt Süd", "empty-bed-Werkstatt-Süd.jpg"},
               {"../../etc", "empty-bed-------etc.jpg"},
               {"Cat \xF0\x9F\x90\x88", "empty-bed-Cat---.jpg"}};  // a character outside the basic plane: two units
  for (const auto& c : cases) {
    const auto file = u.emptyBedFile(c.name);
    EXPECT_EQ(file, app().folder() / "Camera" / c.file) << c.name;
    // The folder has to exist as soon as the path is asked for, since callers write to the path
    // directly.
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
    EXPECT_EQ(u.emptyBedDate(c.name), std::nullopt);
  }
  // The date depends on the file being there, not on its content: four letters that are no picture
  // will do. The temporary stream closes at the end of the statement, so the file is complete
  // before the next line.
  std::ofstream(u.emptyBedFile("Workshop")) << "jpeg";
  EXPECT_TRUE(u.emptyBedDate("Workshop"));
}

TEST_F(CameraTest, AFindNeedsALineUpAndAnEmptyBedFirstAndMovesNothingWithout) {
  BridgeController& c = connected();
  CameraUnderlay& u = assembly().underlay();
  const size_t before = bridge->fake().lineCount();
  // The line-up is checked before the empty bed. With both absent the first message shows, and
  // saving a line-up brings up the second.
  finish(u.findMaterial(c));
  EXPECT_EQ(u.problem(), "Line up the camera first.");
  EXPECT_EQ(u.working(), std::nullopt);
  CameraCalibrations::save(app(), kModel, "Workshop");
  finish(u.findMaterial(c));
  EXPECT_EQ(u.problem(), "Take the material off the bed and tap Remember the Empty Bed first.");
  EXPECT_EQ(bridge->fake().lineCount(), before) << "the head never moved";
}

TEST_F(CameraTest, TheUnderlayFollowsTheBridgeOnlyWhileSwitchedOn) {
  CameraUnderlay& u = assembly().underlay();
  EXPECT_FALSE(u.enabled());
  u.setEnabled(true);
  EXPECT_EQ(u.bridge(), nullptr) << "no bridge yet: nothing to follow";
  // Noted while switched on with no bridge, so the rise below is due to the connection.
  const int g = u.generation();
  BridgeController& c = connected();
  EXPECT_EQ(u.bridge(), &c);
  EXPECT_GT(u.generation(), g);
  // No line-up for this bridge: the loop ends at once without a picture.
  EXPECT_EQ(u.image(), std::nullopt);
  u.setEnabled(false);
  EXPECT_EQ(u.bridge(), nullptr);
  EXPECT_EQ(app().prefs().flag("camera.underlay"), false);
  // Disconnecting after the switch is off must not bring the bridge back.
  assembly().laser().disconnectBridge();
  EXPECT_EQ(u.bridge(), nullptr);
}

TEST_F(CameraTest, TheThicknessIsStoredAsGivenAndTold) {
  CameraUnderlay& u = assembly().underlay();
  EXPECT_EQ(u.thickness(), 0);
  int notified = 0;
  QObject::connect(&u, &CameraUnderlay::changed, [&] { ++notified; });
  u.setThickness(250);
  EXPECT_EQ(u.thickness(), 250) << "the section clamps, the underlay does not";
  EXPECT_EQ(notified, 1);
}

}  // namespace
