#pragma once
// What the rest of the bridge asks of the bed camera. The video-device layer
// fills this in; until it is there the bridge runs with an unavailable camera.
#include <memory>
#include <string>

namespace bridge {

struct CameraReport {
  bool available = false;
  std::string error;  // why there is no camera, when there is none
  std::string name;
  int width = 0;
  int height = 0;
};

class Camera {
 public:
  virtual ~Camera() = default;
  virtual CameraReport report() const = 0;
  // Re-reads the camera settings after they changed.
  virtual void restart() = 0;
};

// A camera layer that has no camera to offer.
class UnavailableCamera : public Camera {
 public:
  CameraReport report() const override {
    return {false, "this build of the bridge can't use a camera yet", {}, 0, 0};
  }
  void restart() override {}
};

}  // namespace bridge
