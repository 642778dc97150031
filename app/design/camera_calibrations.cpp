#include "design/camera_calibrations.h"

#include "app_state.h"
#include "laser/bridge_controller.h"

std::string CameraCalibrations::key(const std::string& bridgeName) { return "camera.model." + bridgeName; }

std::optional<Json> CameraCalibrations::load(AppState& app, const std::string& bridgeName) {
  Json stored = app.prefs().get(key(bridgeName));
  // Only a map is a model: anything else in the file is not one of ours.
  if (!stored.is_object()) return std::nullopt;
  return stored;
}

void CameraCalibrations::save(AppState& app, const Json& model, const std::string& bridgeName) {
  app.prefs().set(key(bridgeName), model);
}

std::string CameraCalibrations::bridgeName(const BridgeController& bridge) {
  const auto& st = bridge.status();
  return st && !st->bridge.name.empty() ? st->bridge.name : bridge.host();
}
