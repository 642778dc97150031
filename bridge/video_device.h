#pragma once
// The platform's side of the bed camera: which cameras are plugged in, and
// an open camera that hands out complete JPEG frames. Everything above it
// (the on-demand loop, the waits, the routes) is the same on every platform.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config.h"

namespace bridge {

// The settings value "off" wins over every platform.
inline constexpr const char* kCameraOff = "the camera is turned off in the bridge's settings";
inline constexpr const char* kNoCameraLayer = "this build of the bridge can't use a camera — it needs 64-bit Linux";

struct CameraEntry {
  std::string name;
  std::string device;
};

struct CameraList {
  std::vector<CameraEntry> cameras;
  std::string error;  // why the cameras can't be listed at all
};

// One opened camera. read() is called from one thread only; the focus calls
// and close() may come from others and must be safe against each other.
class VideoDevice {
 public:
  virtual ~VideoDevice() = default;
  // The size the camera delivers, which may differ from the one asked for.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The next frame as a complete JPEG file; an error text when none came
  // within `limit` or the camera failed. A stalled camera must not block
  // for longer than `limit`.
  virtual std::string read(std::string& jpeg, std::chrono::milliseconds limit) = 0;
  // A negative value switches to automatic focus.
  virtual std::string setFocus(int64_t value) = 0;
  // Where the focus stands now (after automatic focus has settled, its value).
  virtual std::string focus(int64_t& value) = 0;
  virtual void close() = 0;
};

class CameraLayer {
 public:
  virtual ~CameraLayer() = default;
  virtual CameraList list() = 0;
  // Opens `device` at width × height (0 = the camera's own choice), with a
  // fixed focus when `focus` is 0 or more, else automatic focus.
  virtual std::string open(const std::string& device, int width, int height, int64_t focus,
                           std::unique_ptr<VideoDevice>& out) = 0;
};

// A build without a camera layer: every step fails with kNoCameraLayer.
class NoCameraLayer : public CameraLayer {
 public:
  CameraList list() override { return {{}, kNoCameraLayer}; }
  std::string open(const std::string&, int, int, int64_t, std::unique_ptr<VideoDevice>&) override {
    return kNoCameraLayer;
  }
};

// This platform's layer: Video4Linux2 on 64-bit Linux, none elsewhere.
std::shared_ptr<CameraLayer> systemCameraLayer();

// The camera the settings name: "off" turns it off, "" takes the first
// camera found, anything else names a device. Fills `found`, or returns the
// error text.
std::string findCamera(CameraLayer& layer, const Config& settings, CameraEntry& found);

// The read error of a camera that sent nothing within `limit`.
std::string noPictureWithin(std::chrono::milliseconds limit);

}  // namespace bridge
