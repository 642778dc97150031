/*
 * Plays a camera out of the files in a folder. The layer's open() checks the device against
 * list(), takes the size from the picture, records the opening and hands out a FakeDevice, whose
 * read() then looks at the folder again for every frame, so a test can steer a camera that is
 * already open. Errors travel as text, and an empty string means success. The layer shares its
 * frame counter with its devices, so the numbers carry on when a camera is opened again.
 */
#include "fake_camera_layer.h"

#include <turbojpeg.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "dht_segment.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's first line, without its line end.
std::string firstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Appending writes to the file directly, because a rename would replace the lines already there.
void writeFile(const std::filesystem::path& path, const std::string& text, bool append = false) {
  // Written whole and renamed, so the test never reads half a file.
  if (append) {
    std::ofstream(path, std::ios::app) << text;
    return;
  }
  std::filesystem::path part = path;
  part += ".part";
  std::ofstream(part) << text;
  std::filesystem::rename(part, path);
}

class FakeDevice : public bridge::VideoDevice {
 public:
  FakeDevice(std::filesystem::path folder, std::string device, int width, int height, int fps,
             std::shared_ptr<std::atomic<uint64_t>> delivered)
      : folder_(std::move(folder)), device_(std::move(device)), width_(width), height_(height),
        delivered_(std::move(delivered)),
        every_(std::chrono::microseconds(1000000 / std::max(1, fps))), next_(Clock::now()) {}

  int width() const override { return width_; }
  int height() const override { return height_; }

  std::string read(std::string& jpeg, std::chrono::milliseconds limit) override {
    const std::string mode = firstLine(folder_ / "mode");
    if (mode == "stall") {
      std::this_thread::sleep_for(limit);
      return bridge::noPictureWithin(limit);
    }
    if (mode.rfind("fail ", 0) == 0) return mode.substr(5);
    if (mode == "gone") return device_ + " stopped sending pictures (unplugged?)";
    // Frames come at the camera's rate, as a real camera's do.
    std::this_thread::sleep_until(next_);
    // A reader that comes late gets no burst of the frames it missed. At 30 fps, with next_ at 0
    // ms and a read at 100 ms, this picks 100 over 33, so one frame is due at once and the steady
    // rate resumes from there.
    next_ = std::max(next_ + every_, Clock::now());
    jpeg = readFile(folder_ / "frame.jpg");
    if (!bridge::completeJpeg(jpeg)) return device_ + " sent a picture that isn't a JPEG";
    if (std::filesystem::exists(folder_ / "stamp")) {
      // The counter rises only here, so frames delivered without the stamp file don't count.
      const std::string text = "fake frame " + std::to_string(++*delivered_);
      // A JPEG segment's length counts its own two bytes but not the marker. "fake frame 7" has 12
      // characters, so the length is 14, written high byte first as 00 0e. Offset 2 is just behind
      // the two-byte start marker.
      const size_t length = text.size() + 2;
      jpeg.insert(2, std::string("\xff\xfe", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + text);
    }
    return {};
  }

  std::string setFocus(int64_t value) override {
    std::lock_guard lock(mutex_);
    if (closed_) return "the camera closed; try again";
    writeFile(folder_ / "focus", std::to_string(value < 0 ? -1 : value) + "\n");
    return {};
  }
  std::string focus(int64_t& value) override {
    std::lock_guard lock(mutex_);
    if (closed_) return "the camera closed; try again";
    value = kFakeReachedFocus;
    return {};
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  const std::filesystem::path folder_;
  const std::string device_;
  const int width_, height_;
  const std::shared_ptr<std::atomic<uint64_t>> delivered_;
  // Time between frames in whole microseconds: 30 fps gives 33333. A rate below 1 counts as 1,
  // which also avoids a division by zero.
  const Clock::duration every_;
  Clock::time_point next_;
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace

bridge::CameraList FakeCameraLayer::list() {
  bridge::CameraList result;
  if (folder_.empty() || firstLine(folder_ / "mode") == "gone") return result;
  if (!std::filesystem::exists(folder_ / "cameras")) {
    result.cameras.push_back({"Fake Bed Camera", "/dev/video0"});
    return result;
  }
  std::ifstream in(folder_ / "cameras");
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    // The file has the device before the tab, while the list entry takes the name first. Lines
    // without a tab are skipped.
    if (tab != std::string::npos) result.cameras.push_back({line.substr(tab + 1), line.substr(0, tab)});
  }
  return result;
}

std::string FakeCameraLayer::open(const std::string& device, int width, int height, int64_t focus,
                                  std::unique_ptr<bridge::VideoDevice>& out) {
  bool listed = false;
  for (const auto& c : list().cameras) listed = listed || c.device == device;
  if (!listed) return "can't open " + device + ": No such file or directory";
  // The camera delivers its picture's own size, whatever was asked.
  std::string jpeg = readFile(folder_ / "frame.jpg");
  // When the picture's header can't be read, the size that was asked for stays.
  if (tjhandle tj = tjInitDecompress()) {
    int w = 0, h = 0, sub = 0, space = 0;
    bridge::completeJpeg(jpeg);
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h, &sub,
                            &space) == 0) {
      width = w;
      height = h;
    }
    tjDestroy(tj);
  }
  writeFile(folder_ / "opens",
            device + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                std::to_string(focus < 0 ? -1 : focus) + "\n",
            true);
  std::string fps = firstLine(folder_ / "fps");
  // Text that holds no number makes atoi return 0, which FakeDevice raises to 1 frame per second.
  out = std::make_unique<FakeDevice>(folder_, device, width, height, fps.empty() ? 30 : std::atoi(fps.c_str()),
                                     delivered_);
  return {};
}
