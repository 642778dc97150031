/*
 * Lets two environment variables drive the camera tools with no one tapping. The hook waits for a
 * bridge that has reported a status, opens the line-up if asked, and then runs at most one
 * material action on that same bridge. The line-up is opened but not awaited, so the material
 * action starts right behind it.
 */
#include "design/camera_dev_hooks.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "app_state.h"
#include "design/camera_calibration_sheet.h"
#include "design/camera_time.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "laser/laser_controller.h"

using namespace std::chrono_literals;

namespace {
std::optional<std::string> env(const char* name) {
  const QByteArray value = qgetenv(name);
  // A variable that is set but empty still counts as set; only an unset one comes back null.
  if (value.isNull()) return std::nullopt;
  return value.toStdString();
}

BridgeController* bridgeWithStatus(LaserController& laser) {
  BridgeController* b = laser.bridge();
  return b && b->status() ? b : nullptr;
}
}  // namespace

QCoro::Task<> cameraDevHooks(QWidget* shellWidget, AppState& app) {
  const auto lineUp = env("ORVA_LINEUP"), material = env("ORVA_MATERIAL");
  if (!lineUp && !material) co_return;
  QPointer<QWidget> shell(shellWidget);
  LaserController& laser = LaserScope::laser(shellWidget);
  CameraUnderlay& underlay = DesignScope::underlay(shellWidget);
  // Up to 100 waits of 100 ms, so about ten seconds, after which the hook gives up silently.
  for (int i = 0; i < 100 && !bridgeWithStatus(laser); ++i) co_await camera_time::sleep(100ms);
  QPointer<BridgeController> bridge = bridgeWithStatus(laser);
  if (!bridge || !shell) co_return;
  if (lineUp) showCameraCalibration(shell, *bridge, *lineUp);
  // An unset variable equals none of these words, and an unknown word does nothing either.
  if (material == "empty") {
    co_await underlay.rememberEmptyBed(*bridge);
  } else if (material == "find" || material == "fit") {
    co_await underlay.findMaterial(*bridge);
    if (material == "fit" && underlay.material()) {
      const Json found = *underlay.material();
      try {
        AppState::Step step(app);
        (void)app.run("selectAll");
        (void)app.run("fitToMaterial", Json{{"material", found}, {"margin", 3}});
      } catch (const std::exception& e) {
        qWarning("Fitting to the material failed: %s", e.what());
      }
    }
  }
}
