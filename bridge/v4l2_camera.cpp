/*
 * Finds capture nodes under /dev and streams motion-JPEG from one of them through buffers shared
 * with the driver. The layer's open() builds a device and runs start(), which sets the format,
 * then the focus, then maps and queues the buffers and starts the stream. Each read() takes one
 * filled buffer, copies it out and queues it again, so the driver keeps having room to write.
 * Focus calls and close() share a mutex, and a descriptor of -1 marks the device as closed. Other
 * platforms get a layer without cameras.
 */
#include "v4l2_camera.h"

#if defined(__linux__) && defined(__LP64__)

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "dht_segment.h"

namespace bridge {
namespace {

// A signal can interrupt an ioctl before it has done its work, so EINTR means asking again, not
// failure.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// Reads errno, so call it straight after the failed system call, before anything else can change
// it.
std::string failed(const std::string& what, const std::string& device) {
  return what + " " + device + ": " + std::strerror(errno);
}

// A device node that captures video (not metadata, not output) and its name.
bool capturing(const std::string& path, std::string& name) {
  // Non-blocking, so that probing a node doesn't hang. A node that can't be opened or queried is
  // left out of the list without an error.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  if (!ok) return false;
  // device_caps describes this node; capabilities the whole device.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  name = reinterpret_cast<const char*>(cap.card);
  return true;
}

// Owns the descriptor and the mappings. The destructor calls close(), so a start() that fails
// halfway needs no cleanup of its own: whatever was opened or mapped by then is released with the
// object.
class V4l2Device : public VideoDevice {
 public:
  ~V4l2Device() override { close(); }

  // The order matters: the format must be settled before the buffers are requested, because the
  // driver sizes them for it, and the buffers must be queued before streaming starts, or there is
  // nowhere to put the first frame. Returns an empty string on success.
  std::string start(const std::string& device, int width, int height, int64_t focus) {
    device_ = device;
    fd_ = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return failed("can't open", device);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return failed("can't read the picture format of", device);
    // Without both sizes, the current ones read by VIDIOC_G_FMT stay in place.
    if (width > 0 && height > 0) {
      fmt.fmt.pix.width = static_cast<uint32_t>(width);
      fmt.fmt.pix.height = static_cast<uint32_t>(height);
    }
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) return failed("can't set the picture format of", device);
    // The driver answers with the nearest format it has.
    if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG) return device + " can't send motion-JPEG pictures";
    // The size the driver settled on, which can differ from the request.
    width_ = static_cast<int>(fmt.fmt.pix.width);
    height_ = static_cast<int>(fmt.fmt.pix.height);
    setFocus(focus);  // a camera without focus controls works all the same

    v4l2_requestbuffers req{};
    // A request only: the driver writes back how many it granted. With fewer than two, it would
    // have nothing to fill while read() copies the other.
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return failed("can't get picture buffers from", device);
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return failed("can't map the picture buffers of", device);
      void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (p == MAP_FAILED) return failed("can't map the picture buffers of", device);
      // Buffers are added in index order, so buffers_[i] is the driver's buffer i, which read()
      // relies on. Adding it before queueing lets close() unmap it even if queueing fails.
      buffers_.push_back({p, buf.length});
      if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return failed("can't queue a picture buffer of", device);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return failed("can't start", device);
    streaming_ = true;
    return {};
  }

  int width() const override { return width_; }
  int height() const override { return height_; }

  std::string read(std::string& jpeg, std::chrono::milliseconds limit) override {
    pollfd p{fd_, POLLIN, 0};
    int r;
    // The descriptor is non-blocking, so this poll does the waiting; VIDIOC_DQBUF then fetches the
    // frame it announced.
    do r = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (r < 0 && errno == EINTR);
    if (r == 0) return noPictureWithin(limit);
    if (r < 0 || (p.revents & (POLLERR | POLLHUP))) return device_ + " stopped sending pictures (unplugged?)";
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) return failed("can't read a picture from", device_);
    // Kept now because queueing below passes the same struct back to the driver, which may rewrite
    // its flags.
    const bool broken = (buf.flags & V4L2_BUF_FLAG_ERROR) != 0;
    // Copied before the buffer goes back, since the driver may overwrite it from then on. The
    // length is capped at the mapping's size, so a wrong bytesused can't read past it.
    jpeg.assign(static_cast<const char*>(buffers_[buf.index].start), std::min<size_t>(buf.bytesused, buffers_[buf.index].length));
    if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return failed("can't queue a picture buffer of", device_);
    // A damaged frame is skipped rather than handed out.
    if (broken) return read(jpeg, limit);
    if (!completeJpeg(jpeg)) return device_ + " sent a picture that isn't a JPEG";
    return {};
  }

  // Any negative value turns automatic focus on and stops there. A value of 30 first turns it off,
  // so that it doesn't move the lens again, and then sets the absolute position to 30. A camera
  // lacking either control returns an error, which start() ignores.
  std::string setFocus(int64_t value) override {
    std::lock_guard lock(controls_);
    if (fd_ < 0) return "the camera closed; try again";
    v4l2_control automatic{V4L2_CID_FOCUS_AUTO, value < 0 ? 1 : 0};
    if (xioctl(fd_, VIDIOC_S_CTRL, &automatic) < 0) return failed("can't set the focus of", device_);
    if (value < 0) return {};
    v4l2_control fixed{V4L2_CID_FOCUS_ABSOLUTE, static_cast<int32_t>(value)};
    if (xioctl(fd_, VIDIOC_S_CTRL, &fixed) < 0) return failed("can't set the focus of", device_);
    return {};
  }

  std::string focus(int64_t& value) override {
    std::lock_guard lock(controls_);
    if (fd_ < 0) return "the camera closed; try again";
    v4l2_control c{V4L2_CID_FOCUS_ABSOLUTE, 0};
    if (xioctl(fd_, VIDIOC_G_CTRL, &c) < 0) return failed("can't read the focus of", device_);
    value = c.value;
    return {};
  }

  // Stops the stream before unmapping, so the driver no longer fills memory that is going away.
  // Setting fd_ to -1 makes a second call, such as the destructor's, do nothing, and makes later
  // focus calls report a closed camera.
  void close() override {
    std::lock_guard lock(controls_);
    if (fd_ < 0) return;
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer& b : buffers_) ::munmap(b.start, b.length);
    buffers_.clear();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  struct Buffer {
    void* start;
    size_t length;
  };
  std::mutex controls_;  // the focus calls come from request threads
  std::string device_;
  int fd_ = -1;
  int width_ = 0, height_ = 0;
  bool streaming_ = false;
  std::vector<Buffer> buffers_;
};

}  // namespace

CameraList V4l2CameraLayer::list() {
  CameraList result;
  std::error_code ec;
  std::vector<std::string> nodes;
  // With `ec` given, a /dev that can't be opened yields an empty loop instead of an exception, and
  // the error is reported after it.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0) nodes.push_back(entry.path().string());
  }
  if (ec) {
    result.error = "can't list the cameras: " + ec.message();
    return result;
  }
  // /dev/video2 before /dev/video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& node : nodes) {
    std::string name;
    if (capturing(node, name)) result.cameras.push_back({name, node});
  }
  return result;
}

// `out` is set only on success; on failure the half-started device is destroyed here.
std::string V4l2CameraLayer::open(const std::string& device, int width, int height, int64_t focus,
                                  std::unique_ptr<VideoDevice>& out) {
  auto dev = std::make_unique<V4l2Device>();
  if (std::string err = dev->start(device, width, height, focus); !err.empty()) return err;
  out = std::move(dev);
  return {};
}

std::shared_ptr<CameraLayer> systemCameraLayer() { return std::make_shared<V4l2CameraLayer>(); }

}  // namespace bridge

#else

namespace bridge {

std::shared_ptr<CameraLayer> systemCameraLayer() { return std::make_shared<NoCameraLayer>(); }

}  // namespace bridge

#endif
