#pragma once
// What the rest of the bridge asks of the bed camera. The video-device layer
// fills this in; until it is there the bridge runs with an unavailable camera.
#include <chrono>
#include <cstdint>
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

// One JPEG picture and its sequence number, or why there is none.
struct CameraFrame {
  std::string jpeg;
  uint64_t seq = 0;
  std::string error;
};

class Camera {
 public:
  virtual ~Camera() = default;
  virtual CameraReport report() const = 0;
  // Re-reads the camera settings after they changed.
  virtual void restart() = 0;
  // A picture newer than `after`, waiting at most `wait` for one.
  virtual CameraFrame frame(uint64_t after, std::chrono::milliseconds wait) = 0;
};

// A camera layer that has no camera to offer.
class UnavailableCamera : public Camera {
 public:
  CameraReport report() const override {
    return {false, "this build of the bridge can't use a camera yet", {}, 0, 0};
  }
  void restart() override {}
  CameraFrame frame(uint64_t, std::chrono::milliseconds) override { return {{}, 0, report().error}; }
};

}  // namespace bridge
