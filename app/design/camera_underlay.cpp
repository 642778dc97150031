#include "design/camera_underlay.h"

#include "app_state.h"
#include "laser/laser_controller.h"

namespace {
// The state owns the one underlay but sits below this layer: it is made here.
[[maybe_unused]] const bool installed = AppState::installUnderlay([](AppState& app) {
  return AppState::Owned<CameraUnderlay>(new CameraUnderlay(app), [](CameraUnderlay* u) { delete u; });
});
}  // namespace

CameraUnderlay::CameraUnderlay(AppState& app) : app_(app) {
  connect(&app_.laser(), &LaserController::changed, this, &CameraUnderlay::changed);
}

bool CameraUnderlay::enabled() const { return app_.prefs().flag("camera.underlay").value_or(false); }

void CameraUnderlay::setEnabled(bool on) {
  app_.prefs().set("camera.underlay", on);
  if (!on) image_.reset();
  emit changed();
}

void CameraUnderlay::forgetMaterial() {
  material_.reset();
  emit changed();
}
