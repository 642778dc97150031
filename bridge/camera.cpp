#include "camera.h"

#include <algorithm>

namespace bridge {

CameraTiming CameraTiming::scaled(int speedup) {
  CameraTiming t;
  if (speedup <= 1) return t;
  t.readLimit = std::max(std::chrono::milliseconds(250), t.readLimit / speedup);
  // Never so short that a test's next request, on a busy machine, finds the
  // camera closed.
  t.idleClose = std::max(std::chrono::milliseconds(5000), t.idleClose / speedup);
  t.focusSettle = std::max(std::chrono::milliseconds(100), t.focusSettle / speedup);
  return t;
}

Camera::Camera(std::function<Config()> settings, SaveFn save, std::shared_ptr<CameraLayer> layer, LogFn log,
               CameraTiming timing)
    : cfg_(std::move(settings)),
      save_(std::move(save)),
      layer_(std::move(layer)),
      log_(std::move(log)),
      timing_(timing) {}

Camera::~Camera() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  if (loop_.joinable()) loop_.join();
}

Camera::Clock::time_point Camera::idleNow() const { return timing_.idleClock ? timing_.idleClock() : Clock::now(); }

void Camera::fireLocked() {
  next_->raise();
  next_ = std::make_shared<OneShot>();
}

namespace {
// Ten seconds of frames at 30 a second: far more than any client asks ahead,
// and a client of an earlier run that counted fewer waits no longer than that.
constexpr uint64_t kAheadOfAnEarlierRun = 300;
}  // namespace

CameraFrame Camera::frame(uint64_t after, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  std::unique_lock lock(mu_);
  // A client that counted frames of an earlier run would otherwise wait
  // until this run's numbers caught up. A few ahead is no such client: the
  // camera tools ask for a frame some numbers past the one they have, to be
  // sure the picture was taken after the head stopped, and must wait for it.
  if (after > seq_ + kAheadOfAnEarlierRun) after = 0;
  for (;;) {
    const Clock::time_point now = Clock::now();
    lastWant_ = idleNow();
    if (!running_) {
      if (failedAt_ && now - *failedAt_ < timing_.holdOff) return {nullptr, 0, err_};
      running_ = true;
      err_.clear();
      // The previous loop has given up the lock for the last time.
      if (loop_.joinable()) loop_.join();
      loop_ = std::thread([this] { run(); });
    }
    if (seq_ > after && frame_ && now - at_ < timing_.fresh) return {frame_, seq_, {}};
    OneShotPtr signal = next_;
    if (now >= deadline) return {nullptr, 0, err_.empty() ? "the camera didn't send a picture in time" : err_};
    lock.unlock();
    signal->waitUntil(deadline);
    lock.lock();
  }
}

void Camera::run() {
  {
    std::lock_guard lock(mu_);
    restart_ = false;
  }
  const Config settings = cfg_();
  CameraEntry found;
  std::unique_ptr<VideoDevice> opened;
  std::string error = findCamera(*layer_, settings, found);
  if (error.empty())
    error = layer_->open(found.device, static_cast<int>(settings.cameraWidth), static_cast<int>(settings.cameraHeight),
                         settings.cameraFocus, opened);
  if (!error.empty()) return fail(error);
  std::shared_ptr<VideoDevice> dev(std::move(opened));
  {
    std::lock_guard lock(mu_);
    info_ = {true, found.name, found.device, dev->width(), dev->height(), false, {}, std::nullopt};
    dev_ = dev;
    openedAt_ = Clock::now();
  }
  // Said once it is true: whoever reads the line and asks finds this camera.
  log_("camera: " + plain(found.name) + " on " + plain(found.device) + " at " + std::to_string(dev->width()) + " × " +
       std::to_string(dev->height()));
  std::string failure;
  bool restarted = false, closing = false;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      restarted = restart_;
      closing = closing_;
      if (restarted || closing || idleNow() - lastWant_ > timing_.idleClose) break;
    }
    std::string jpeg;
    if (failure = dev->read(jpeg, timing_.readLimit); !failure.empty()) break;
    auto stored = std::make_shared<const std::string>(std::move(jpeg));
    std::lock_guard lock(mu_);
    frame_ = std::move(stored);
    ++seq_;
    at_ = Clock::now();
    fireLocked();
  }
  // The device is closed before the camera counts as stopped, so that a
  // request arriving now opens it afresh rather than finding it busy.
  {
    std::lock_guard lock(mu_);
    dev_.reset();
  }
  dev->close();
  if (!failure.empty()) return fail(failure);
  {
    std::lock_guard lock(mu_);
    running_ = false;
    frame_.reset();
    fireLocked();
  }
  // Said once it is true: whoever reads the line and asks finds it closed.
  if (!closing)
    log_(restarted ? "camera: closed, switching to the camera in the settings" : "camera: closed, nobody watching");
}

void Camera::fail(const std::string& error) {
  // Turned off is what the user asked for, not a fault.
  if (error != kCameraOff) log_("camera: " + plain(error));
  std::lock_guard lock(mu_);
  running_ = false;
  frame_.reset();
  err_ = error;
  failedAt_ = Clock::now();
  fireLocked();
}

void Camera::restart() {
  std::lock_guard lock(mu_);
  if (running_) restart_ = true;
  failedAt_.reset();
  err_.clear();
}

CameraInfo Camera::info() {
  CameraInfo report;
  bool running;
  std::string error;
  {
    std::lock_guard lock(mu_);
    report = info_;
    running = running_;
    error = err_;
  }
  const Config settings = cfg_();
  if (!running) {
    CameraEntry found;
    if (std::string why = findCamera(*layer_, settings, found); !why.empty()) {
      CameraInfo only;
      only.error = why;
      return only;
    }
    report.available = true;
    report.name = found.name;
    report.device = found.device;
  }
  report.running = running;
  report.error = error;
  if (settings.cameraFocus >= 0) report.focus = settings.cameraFocus;
  return report;
}

FocusResult Camera::setFocus(bool lock, int64_t focus) {
  if (CameraFrame f = frame(0, timing_.focusWait); !f.error.empty()) return {-1, f.error};
  Clock::time_point openedAt;
  std::shared_ptr<VideoDevice> dev;
  {
    std::lock_guard guard(mu_);
    openedAt = openedAt_;
    dev = dev_;
  }
  if (!dev) return {-1, "the camera closed; try again"};
  if (lock) {
    // A camera opened on automatic focus has been focusing since then.
    if (cfg_().cameraFocus < 0) {
      std::this_thread::sleep_until(openedAt + timing_.focusSettle);
    } else {
      if (std::string err = dev->setFocus(-1); !err.empty()) return {-1, err};
      std::this_thread::sleep_for(timing_.focusSettle);
    }
    if (std::string err = dev->focus(focus); !err.empty()) return {-1, err};
  }
  if (std::string err = dev->setFocus(focus); !err.empty()) return {-1, err};
  const int64_t result = focus < 0 ? -1 : focus;
  if (save_)
    if (std::string err = save_([result](Config& c) { c.cameraFocus = result; }); !err.empty())
      return {result, "the focus is set but couldn't be saved: " + err};
  log_("camera: focus " + (result < 0 ? std::string("automatic") : std::to_string(result)));
  return {result, {}};
}

}  // namespace bridge
