#pragma once
// The bed camera. It is opened only while somebody asks for pictures, keeps
// the newest frame for every reader, and closes 15 s after the last request,
// on a restart (the settings name another camera) or when a read fails.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config_store.h"
#include "log.h"
#include "one_shot.h"
#include "video_device.h"

namespace bridge {

// What GET /api/camera reports.
struct CameraInfo {
  bool available = false;
  std::string name;
  std::string device;
  int width = 0;
  int height = 0;
  bool running = false;
  std::string error;
  std::optional<int64_t> focus;  // none while the focus is automatic
};

// A frame and its sequence number, or why there is none. The bytes are shared
// by every reader and never change.
struct CameraFrame {
  std::shared_ptr<const std::string> jpeg;
  uint64_t seq = 0;
  std::string error;
};

struct FocusResult {
  int64_t focus = -1;  // the focus now in force; -1 is automatic
  std::string error;   // may come with a focus that was set but not saved
};

struct CameraTiming {
  std::chrono::milliseconds frameWait{4000};     // the routes' and Home Assistant's wait
  std::chrono::milliseconds focusWait{6000};     // for the frame that opens the camera before a focus change
  std::chrono::milliseconds snapshotWait{8000};  // the -snapshot mode's
  std::chrono::milliseconds readLimit{5000};     // a read that takes longer fails
  std::chrono::milliseconds idleClose{15000};    // closed this long after the last request
  std::chrono::milliseconds holdOff{3000};       // a failed camera is not tried again sooner
  std::chrono::milliseconds fresh{2000};         // older frames are never handed out
  std::chrono::milliseconds focusSettle{2500};   // automatic focus gets this long before it is locked
  std::chrono::milliseconds streamPace{100};     // at most one stream part this often
  // The clock the idle close is measured with; steady_clock when empty.
  std::function<std::chrono::steady_clock::time_point()> idleClock;
  // Tests shorten what they wait through: the read limit, the idle close and
  // the focus settling. The waits, the hold-off, freshness and the stream's
  // pace are what the tests check and stay as they are.
  static CameraTiming scaled(int speedup);
};

class Camera {
 public:
  // Applies a change to the settings and saves them; returns the error.
  using SaveFn = std::function<std::string(const ConfigStore::Change&)>;

  // `save` may be empty: the -snapshot mode changes no settings.
  Camera(std::function<Config()> settings, SaveFn save, std::shared_ptr<CameraLayer> layer, LogFn log,
         CameraTiming timing = {});
  // Waits for a running loop to close the device.
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // A frame newer than `after` and under 2 s old, starting the camera when
  // needed and waiting at most `wait`. An `after` beyond the newest number
  // (the client saw an earlier run of the bridge) counts as 0.
  CameraFrame frame(uint64_t after, std::chrono::milliseconds wait);
  CameraInfo info();
  // Locks the focus where automatic focus put it, or sets `focus` (negative
  // is automatic), and saves it in the settings.
  FocusResult setFocus(bool lock, int64_t focus);
  // Closes a running camera so the next request opens the one the settings
  // now name, and forgets the last failure.
  void restart();
  // The cameras the device layer sees.
  CameraList cameras() const { return layer_->list(); }
  const CameraTiming& timing() const { return timing_; }

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void fail(const std::string& error);
  // With mu_ held: wakes every waiter and installs a fresh signal.
  void fireLocked();
  Clock::time_point idleNow() const;

  const std::function<Config()> cfg_;
  const SaveFn save_;
  const std::shared_ptr<CameraLayer> layer_;
  const LogFn log_;
  const CameraTiming timing_;

  std::mutex mu_;
  std::shared_ptr<const std::string> frame_;
  uint64_t seq_ = 0;
  Clock::time_point at_{};
  OneShotPtr next_ = std::make_shared<OneShot>();
  bool running_ = false;
  Clock::time_point lastWant_{};  // on the idle clock
  Clock::time_point openedAt_{};
  std::optional<Clock::time_point> failedAt_;
  std::string err_;
  CameraInfo info_;
  std::shared_ptr<VideoDevice> dev_;
  bool restart_ = false;
  bool closing_ = false;  // the camera is being destroyed
  std::thread loop_;
};

}  // namespace bridge
