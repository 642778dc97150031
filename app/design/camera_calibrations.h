#pragma once
// The camera line-ups the user kept, one per bridge, in the preferences.
#include <optional>
#include <string>

#include "json.h"

class AppState;
class BridgeController;

class CameraCalibrations {
 public:
  // The stored model map, or nothing.
  static std::optional<Json> load(AppState& app, const std::string& bridgeName);
  static void save(AppState& app, const Json& model, const std::string& bridgeName);
  // The name the camera tools file a bridge under: the one its status gives,
  // else the host the controller was made with.
  static std::string bridgeName(const BridgeController& bridge);

 private:
  static std::string key(const std::string& bridgeName);  // "camera.model." + name
};
