#include "design/camera_underlay.h"

#include "app_state.h"
#include "laser/laser_controller.h"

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
