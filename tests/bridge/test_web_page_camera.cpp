// The bed camera on the bridge's own web page, in a real headless Chromium,
// with the bridge's fake camera behind it.
#include <gtest/gtest.h>

#include <cstdio>

#include "camera_fixture.h"

namespace {

bool haveBrowser() {
  return std::filesystem::exists("/usr/bin/chromium") && std::filesystem::exists("/usr/bin/chromedriver") &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

// Runs the page script; its output, and whether it passed.
std::pair<std::string, bool> drivePage(const std::vector<std::string>& args) {
  std::string cmd = std::string("/usr/bin/python3 ") + ORVA_BRIDGE_TEST_DIR + "/web_page_camera.py";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"popen failed", false};
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  return {output, ::pclose(p) == 0};
}

}  // namespace

TEST_F(CameraProgramTest, ThePageStreamsThePictureAndRemembersHidingIt) {
  if (!haveBrowser()) GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";
  ASSERT_TRUE(start({{"setupDone", true}}));
  const auto shot = std::filesystem::path(ORVA_TEST_BIN_DIR) / "bridge_web_page_camera.png";
  const auto [output, passed] = drivePage({"http://127.0.0.1:" + std::to_string(port), "live", "320", shot.string()});
  EXPECT_TRUE(passed) << output << log();
  for (const char* step : {"live picture", "hidden", "still hidden after a reload", "shown again"})
    EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
}

TEST_F(CameraProgramTest, ThePageTriesAFailedStreamAgainUntilThePictureComes) {
  if (!haveBrowser()) GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";
  cams->setMode("fail the camera went dark");
  ASSERT_TRUE(start({{"setupDone", true}}));
  const auto shot = std::filesystem::path(ORVA_TEST_BIN_DIR) / "bridge_web_page_camera_back.png";
  const auto [output, passed] =
      drivePage({"http://127.0.0.1:" + std::to_string(port), "recovers", "320", shot.string(), cams->path().string()});
  EXPECT_TRUE(passed) << output << log();
  EXPECT_NE(output.find("recovered"), std::string::npos) << output;
  EXPECT_TRUE(bridge->has("camera: the camera went dark"));
}

TEST_F(CameraProgramTest, TheWizardsCameraStepTriesAFailedStreamAgainToo) {
  if (!haveBrowser()) GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";
  cams->setMode("fail the camera went dark");
  ASSERT_TRUE(start());
  const auto shot = std::filesystem::path(ORVA_TEST_BIN_DIR) / "bridge_web_page_wizard_camera.png";
  const auto [output, passed] =
      drivePage({"http://127.0.0.1:" + std::to_string(port), "wizard", "320", shot.string(), cams->path().string()});
  EXPECT_TRUE(passed) << output << log();
  EXPECT_NE(output.find("wizard picture"), std::string::npos) << output;
}
