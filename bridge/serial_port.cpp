#include "serial_port.h"

// termios2 lives in the kernel's own headers, which clash with <termios.h>;
// this file uses only the kernel's forms.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace bridge {
namespace {

std::string openError(const std::string& name, const std::string& why) { return "open " + name + ": " + why; }

bool isTerminal(int fd) {
  struct termios2 t {};
  return ::ioctl(fd, TCGETS2, &t) == 0;
}

int msUntil(std::optional<SerialPort::Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SerialPort::Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends a hair before its deadline.
  return static_cast<int>(left.count()) + 1;
}

// An open port takes two descriptors: the device and its wake-up.
class Reserve {
 public:
  void keep() {
    std::lock_guard lock(mutex_);
    kept_ = true;
    refill();
  }
  // Gives the spare descriptors back to the system for the caller's open.
  std::unique_lock<std::mutex> release() {
    std::unique_lock lock(mutex_);
    for (int& fd : spare_)
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
    return lock;
  }
  // Takes them again (caller holds the lock from release()).
  void refill() {
    if (!kept_) return;
    for (int& fd : spare_)
      if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

 private:
  std::mutex mutex_;
  bool kept_ = false;
  int spare_[2] = {-1, -1};
};

Reserve& reserve() {
  static Reserve r;
  return r;
}

bool isNumber(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// True when anything but `fd` has the device `fd` names open: another
// process, or another descriptor of this one. Processes whose descriptors
// can't be looked at count as holding it.
bool heldElsewhere(int fd) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return true;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  const std::string self = std::to_string(::getpid());
  bool held = false;
  while (dirent* p = ::readdir(proc)) {
    if (held) break;
    if (!isNumber(p->d_name)) continue;
    const bool ours = self == p->d_name;
    const std::string fds = std::string("/proc/") + p->d_name + "/fd";
    DIR* list = ::opendir(fds.c_str());
    if (!list) {
      // Gone meanwhile, or not ours to look at.
      held = errno == EACCES;
      continue;
    }
    while (dirent* f = ::readdir(list)) {
      struct stat st {};
      if (!isNumber(f->d_name) || (ours && std::atoi(f->d_name) == fd) ||
          ::stat((fds + "/" + f->d_name).c_str(), &st) != 0)
        continue;
      if (S_ISCHR(st.st_mode) && st.st_rdev == own.st_rdev) {
        held = true;
        break;
      }
    }
    ::closedir(list);
  }
  ::closedir(proc);
  return held;
}

}  // namespace

void SerialPort::keepDescriptorsInReserve() { reserve().keep(); }

bool SerialPort::isSettableRate(int64_t baud) {
  static const int64_t rates[] = {300,     600,     1200,    1800,    2400,    4800,    9600,   19200,  38400,
                                  57600,   115200,  230400,  250000,  460800,  500000,  576000, 921600, 1000000,
                                  1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
  for (int64_t r : rates)
    if (r == baud) return true;
  return false;
}

bool SerialPort::opensAsTerminal(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool terminal = ::isatty(fd) && isTerminal(fd);
  ::close(fd);
  return terminal;
}

std::string SerialPort::serialDeviceRefusal(const std::string& name) {
  const std::string notPort = "that isn't one of the serial ports the bridge can see";
  char resolved[PATH_MAX];
  struct stat st {};
  if (!::realpath(name.c_str(), resolved) || ::stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode)) return notPort;
  const std::string path = resolved;
  const unsigned kind = major(st.st_rdev), unit = minor(st.st_rdev);
  // 136-143: the pseudo-terminals' ends; 5:2 their multiplexer.
  if ((kind >= 136 && kind <= 143) || (kind == 5 && unit == 2) || path.rfind("/dev/pts/", 0) == 0)
    return "that is a pseudo-terminal, not a serial port; a network serial server's can be named only in the "
           "bridge's settings file";
  // 4:0-63 the virtual terminals, 5:0 the process's own terminal, 5:1 the
  // console, 7 the virtual consoles' memory.
  if ((kind == 4 && unit < 64) || (kind == 5 && unit <= 1) || kind == 7)
    return "that is a console or a virtual terminal, not a serial port";
  if (path.rfind("/dev/", 0) != 0) return notPort;
  const std::string base = path.substr(path.rfind('/') + 1);
  // The names the kernel's USB-serial and UART drivers give their ports.
  static const char* const families[] = {"ttyUSB", "ttyACM",   "ttyS",   "ttyAMA",      "ttyAML", "ttyO",
                                         "ttyTHS", "ttymxc",   "ttySAC", "ttyMSM",      "ttyHS",  "ttySC",
                                         "ttyLP",  "ttyXRUSB", "ttyGS",  "ttyCH343USB", "rfcomm"};
  for (const char* family : families) {
    const size_t n = std::strlen(family);
    if (base.size() > n && base.compare(0, n, family) == 0 &&
        std::all_of(base.begin() + static_cast<long>(n), base.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
      return {};
  }
  return notPort;
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& name, int64_t baud, std::string& error) {
  auto held = reserve().release();
  std::unique_ptr<SerialPort> port = openWithDescriptorsFree(name, baud, error);
  reserve().refill();
  return port;
}

std::unique_ptr<SerialPort> SerialPort::openWithDescriptorsFree(const std::string& name, int64_t baud,
                                                                std::string& error) {
  // No serial port runs faster than a few megabaud; the kernel's field
  // holds 32 bits.
  if (baud <= 0 || baud > 100'000'000) {
    error = openError(name, "invalid baud rate " + std::to_string(baud));
    return nullptr;
  }
  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = openError(name, std::strerror(errno));
    return nullptr;
  }
  auto fail = [&](const std::string& why) {
    ::close(fd);
    error = openError(name, why);
    return nullptr;
  };
  // Nothing is ever written to something that isn't a terminal.
  if (!::isatty(fd) || !isTerminal(fd)) return fail("it isn't a serial port");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail("another program is using it");
    return fail(std::strerror(errno));
  }
  // The superuser's open passes another program's TIOCEXCL, so ask for it:
  // a port someone else holds that way is theirs. A pseudo-terminal keeps
  // the claim of a program that died without closing it (a bridge killed
  // outright) for as long as its other side stays open; with nobody else
  // holding the device, the claim is that dead program's and is lifted.
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
    if (heldElsewhere(fd)) return fail("another program is using it");
    (void)::ioctl(fd, TIOCNXCL);
  }
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(std::strerror(errno));

  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return fail(std::strerror(errno));
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &t) != 0) return fail(std::strerror(errno));
  // Pseudo-terminals have no modem lines; real ports do.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIS, &lines);

  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(std::strerror(errno));
  return std::unique_ptr<SerialPort>(new SerialPort(name, fd, wake));
}

SerialPort::SerialPort(std::string name, int fd, int wakeFd) : name_(std::move(name)), fd_(fd), wakeFd_(wakeFd) {}

SerialPort::~SerialPort() {
  (void)::ioctl(fd_, TIOCNXCL);
  auto held = reserve().release();
  ::close(fd_);
  ::close(wakeFd_);
  // The next open, after an unplug, may again find nothing else free.
  reserve().refill();
}

void SerialPort::releaseClaim() { (void)::ioctl(fd_, TIOCNXCL); }

void SerialPort::close() {
  if (closed_.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

SerialPort::ReadResult SerialPort::read(char* buffer, size_t size, std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (closed_) return {ReadStatus::Failed, 0, "closed"};
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return {ReadStatus::Data, static_cast<size_t>(n), {}};
    if (n == 0) return {ReadStatus::Failed, 0, "the port was closed"};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {ReadStatus::Failed, 0, std::strerror(errno)};
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int wait = msUntil(deadline);
    if (wait == 0) return {ReadStatus::TimedOut, 0, {}};
    int r = ::poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) return {ReadStatus::Failed, 0, std::strerror(errno)};
    if (r == 0 && deadline && Clock::now() >= *deadline) return {ReadStatus::TimedOut, 0, {}};
    if (fds[1].revents) return {ReadStatus::Failed, 0, "closed"};
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN))
      return {ReadStatus::Failed, 0, "the device went away"};
  }
}

bool SerialPort::waitWritable(Clock::time_point deadline) {
  struct pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
  int wait = msUntil(deadline);
  return wait > 0 && ::poll(fds, 2, wait) >= 0 && !fds[1].revents && !(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool SerialPort::write(std::string_view bytes, std::chrono::milliseconds limit) {
  std::lock_guard lock(writeMutex_);
  if (closed_) return false;
  auto deadline = Clock::now() + limit;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitWritable(deadline)) continue;
    close();
    return false;
  }
  return true;
}

bool SerialPort::writeNow(char byte, std::chrono::milliseconds limit) {
  // The descriptor is non-blocking, so a write() in progress elsewhere only
  // ever holds the device for as much as fits at once; this byte goes in
  // between.
  std::lock_guard lock(urgentMutex_);
  if (closed_) return false;
  auto deadline = Clock::now() + limit;
  for (;;) {
    ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitWritable(deadline)) continue;
    close();
    return false;
  }
}

bool SerialPort::isDevice(const std::string& name) const {
  struct stat own {
  }, other{};
  if (::fstat(fd_, &own) != 0 || ::stat(name.c_str(), &other) != 0) return false;
  return S_ISCHR(other.st_mode) && own.st_rdev == other.st_rdev;
}

}  // namespace bridge
