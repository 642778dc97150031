#pragma once
// Cameras through Video4Linux2: capture devices /dev/video*, motion-JPEG
// frames by memory-mapped streaming, focus by the standard camera controls.
// Only built on 64-bit Linux; elsewhere systemCameraLayer() has no cameras.
#include "video_device.h"

namespace bridge {

#if defined(__linux__) && defined(__LP64__)

class V4l2CameraLayer : public CameraLayer {
 public:
  CameraList list() override;
  std::string open(const std::string& device, int width, int height, int64_t focus,
                   std::unique_ptr<VideoDevice>& out) override;
};
#endif

}  // namespace bridge
