/*
 * Picks the camera the settings ask for from a platform layer's list, and words the timeout error
 * for cameras that go silent. Listing errors pass through unchanged, and `found` is written only
 * on a match.
 */
#include "video_device.h"

#include <cstdio>

namespace bridge {

std::string findCamera(CameraLayer& layer, const Config& settings, CameraEntry& found) {
  if (settings.cameraDevice == "off") return kCameraOff;
  CameraList list = layer.list();
  if (!list.error.empty()) return list.error;
  for (const CameraEntry& c : list.cameras)
    if (settings.cameraDevice.empty() || c.device == settings.cameraDevice) {
      found = c;
      return {};
    }
  // The web page hides its camera card for errors that begin this way.
  if (settings.cameraDevice.empty()) return "no camera found";
  return "no camera at " + settings.cameraDevice;
}

// Whole seconds print without decimals, others with two significant digits: 2000 ms gives "2
// seconds", 1500 ms "1.5 seconds", and exactly 1000 ms "1 second".
std::string noPictureWithin(std::chrono::milliseconds limit) {
  char seconds[32];
  if (limit.count() % 1000 == 0) std::snprintf(seconds, sizeof seconds, "%lld", static_cast<long long>(limit.count() / 1000));
  else std::snprintf(seconds, sizeof seconds, "%.2g", static_cast<double>(limit.count()) / 1000);
  return std::string("the camera sent no picture for ") + seconds + (limit == std::chrono::seconds(1) ? " second" : " seconds");
}

}  // namespace bridge
