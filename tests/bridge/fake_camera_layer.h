#pragma once
// A camera layer driven by a folder, for tests: the bridge's camera code runs
// unchanged on top of it. The folder holds
//   frame.jpg  the picture every frame delivers, read afresh for each frame
//              (a frame without Huffman tables is completed as a real
//              camera's would be);
//   mode       "ok" (also when missing), "stall" (reads block until the read
//              limit runs out), "fail <text>" (reads fail with <text>) or
//              "gone" (the camera and its listing disappear);
//   cameras    optional lines "device<TAB>name"; one camera "/dev/video0"
//              named "Fake Bed Camera" when missing;
//   fps        optional frames per second, 30 when missing;
//   stamp      optional: when present, every frame carries a JPEG comment
//              "fake frame <n>" after its start marker, n counting the
//              frames this layer delivered (from 1), so a test can tell
//              frames apart.
// The layer writes
//   opens      one line "device width height focus" per opening (the focus
//              the settings ask for, -1 for automatic);
//   focus      the last focus set after opening ("-1" for automatic).
// Reading the focus always answers kFakeReachedFocus, as if automatic focus
// had settled there.
#include <atomic>
#include <filesystem>

#include "video_device.h"

inline constexpr int64_t kFakeReachedFocus = 137;

class FakeCameraLayer : public bridge::CameraLayer {
 public:
  explicit FakeCameraLayer(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bridge::CameraList list() override;
  std::string open(const std::string& device, int width, int height, int64_t focus,
                   std::unique_ptr<bridge::VideoDevice>& out) override;

 private:
  const std::filesystem::path folder_;
  std::shared_ptr<std::atomic<uint64_t>> delivered_ = std::make_shared<std::atomic<uint64_t>>(0);
};
