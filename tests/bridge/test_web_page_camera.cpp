// The bed camera on the bridge's own web page, in a real headless Chromium,
// with the bridge's fake camera behind it.
#include <gtest/gtest.h>

#include "browser_script.h"
#include "camera_fixture.h"
#include "test_paths.h"

// Each test starts the bridge and hands its address to one browser script, whose mode word picks
// the scenario. The test then checks the script's exit and the step names it printed, adding the
// bridge's log when the script fails. A camera failure has to be set before the start, so that the
// page's first stream already meets it.
TEST_F(CameraProgramTest, ThePageStreamsThePictureAndRemembersHidingIt) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  ASSERT_TRUE(start({{"setupDone", true}}));
  const auto shot = std::filesystem::path(orva_test::binDir()) / "bridge_web_page_camera.png";
  const auto [output, passed] = runBrowserScript(
      "web_page_camera.py", {"http://127.0.0.1:" + std::to_string(port), "live", "320", shot.string()});
  EXPECT_TRUE(passed) << output << log();
  for (const char* step : {"live picture", "hidden", "still hidden after a reload", "shown again"})
    EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
}

TEST_F(CameraProgramTest, ThePageTriesAFailedStreamAgainUntilThePictureComes) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  cams->setMode("fail the camera went dark");
  ASSERT_TRUE(start({{"setupDone", true}}));
  const auto shot = std::filesystem::path(orva_test::binDir()) / "bridge_web_page_camera_back.png";
  // The test doesn't end the failure itself: the script gets the camera folder's path as an extra
  // argument.
  const auto [output, passed] = runBrowserScript(
      "web_page_camera.py",
      {"http://127.0.0.1:" + std::to_string(port), "recovers", "320", shot.string(), cams->path().string()});
  EXPECT_TRUE(passed) << output << log();
  EXPECT_NE(output.find("recovered"), std::string::npos) << output;
  // The text after "fail " is the reason the bridge logs behind "camera: ".
  EXPECT_TRUE(bridge->waitLog("camera: the camera went dark"));
}

TEST_F(CameraProgramTest, TheWizardsCameraStepTriesAFailedStreamAgainToo) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  cams->setMode("fail the camera went dark");
  // Started without "setupDone", unlike the tests above.
  ASSERT_TRUE(start());
  const auto shot = std::filesystem::path(orva_test::binDir()) / "bridge_web_page_wizard_camera.png";
  const auto [output, passed] = runBrowserScript(
      "web_page_camera.py",
      {"http://127.0.0.1:" + std::to_string(port), "wizard", "320", shot.string(), cams->path().string()});
  EXPECT_TRUE(passed) << output << log();
  EXPECT_NE(output.find("wizard picture"), std::string::npos) << output;
}
