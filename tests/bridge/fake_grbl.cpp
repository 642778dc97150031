#include "fake_grbl.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

FakeGrbl::FakeGrbl(const std::string& folder, Options options)
    : folder_(folder), link_(folder + "/ttyFAKE"), options_(std::move(options)) {
  start();
}

FakeGrbl::~FakeGrbl() { stopThread(); }

void FakeGrbl::start() {
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  struct termios t {};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  slave_ = name;
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  std::string tmp = link_ + ".new";
  std::filesystem::remove(tmp);
  std::filesystem::create_symlink(slave_, tmp);
  std::filesystem::rename(tmp, link_);
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(inotify_, slave_.c_str(), IN_OPEN | IN_CLOSE);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  slaveOpen_ = 0;
  transit_.clear();
  linkFree_ = {};
  thread_ = std::thread([this] { run(); });
}

void FakeGrbl::stopThread() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(master_);
  ::close(inotify_);
  ::close(wake_);
  master_ = inotify_ = wake_ = -1;
}

void FakeGrbl::unplug() {
  stopThread();
  std::lock_guard lock(mutex_);
  rx_.clear();
  changed_.notify_all();
}

void FakeGrbl::replug() { start(); }

void FakeGrbl::run() {
  char buf[4096];
  for (;;) {
    struct pollfd fds[3] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}, {master_, POLLIN, 0}};
    // With no slave open the master reports a hang-up without end; only
    // watch it while the port is open.
    int n = ::poll(fds, slaveOpen_ > 0 ? 3 : 2, deliverDue());
    if (n < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents) {
      alignas(struct inotify_event) char ev[4096];
      ssize_t len = ::read(inotify_, ev, sizeof ev);
      for (ssize_t off = 0; off < len;) {
        auto* e = reinterpret_cast<struct inotify_event*>(ev + off);
        if (e->mask & IN_OPEN) {
          ++slaveOpen_;
          std::lock_guard lock(mutex_);
          onOpenedLocked();
        }
        if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) slaveOpen_ = std::max(0, slaveOpen_ - 1);
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    if (slaveOpen_ > 0 && (fds[2].revents & POLLIN)) {
      ssize_t got = ::read(master_, buf, sizeof buf);
      if (got > 0) receive(buf, static_cast<size_t>(got));
    }
  }
}

void FakeGrbl::receive(const char* data, size_t n) {
  if (options_.linkBytesPerSecond <= 0) {
    std::lock_guard lock(mutex_);
    handleBytesLocked(data, n);
    changed_.notify_all();
    return;
  }
  // The bridge's write lands in the pseudo-terminal at once; a real line
  // hands the controller one byte every 1/rate seconds.
  auto perByte = std::chrono::nanoseconds(1000000000LL / options_.linkBytesPerSecond);
  auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < n; ++i) {
    linkFree_ = std::max(linkFree_, now) + perByte;
    transit_.emplace_back(linkFree_, data[i]);
  }
  deliverDue();
}

int FakeGrbl::deliverDue() {
  if (transit_.empty()) return -1;
  auto now = std::chrono::steady_clock::now();
  std::string due;
  while (!transit_.empty() && transit_.front().first <= now) {
    due += transit_.front().second;
    transit_.pop_front();
  }
  if (!due.empty()) {
    std::lock_guard lock(mutex_);
    handleBytesLocked(due.data(), due.size());
    changed_.notify_all();
  }
  if (transit_.empty()) return -1;
  auto wait = std::chrono::duration_cast<std::chrono::microseconds>(transit_.front().first - now).count();
  return static_cast<int>(wait / 1000) + (wait % 1000 ? 1 : 0);
}

void FakeGrbl::onOpenedLocked() {
  ++opens_;
  // The bridge switches the line to raw mode right after opening it; a banner
  // sent before that would be echoed back.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    struct termios t {};
    if (::tcgetattr(master_, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) break;
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::yield();
  }
  rx_.clear();
  if (options_.bannerOnOpen && !silent_) sendLocked("\r\n" + options_.banner + "\r\n");
  changed_.notify_all();
}

void FakeGrbl::sendLocked(const std::string& text) {
  if (master_ < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(master_, p, left);
    if (n <= 0) {
      struct pollfd f = {master_, POLLOUT, 0};
      if (::poll(&f, 1, 1000) <= 0) return;
      continue;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void FakeGrbl::handleBytesLocked(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (c == '?') {
      if (!silent_) sendLocked("<" + state_ + "|MPos:1.000,2.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
    } else if (c == '!') {
      events_ += '!';
      if (state_ == "Run") state_ = "Hold:0";
    } else if (c == '~') {
      events_ += '~';
      if (state_.rfind("Hold", 0) == 0) state_ = "Run";
    } else if (c == '\x85') {
      // Jog cancel: GRBL ends a jog at once and ignores it otherwise.
      events_ += 'J';
      if (state_ == "Jog") state_ = "Idle";
    } else if (c == '\x18') {
      events_ += 'R';
      rx_.clear();
      if (state_ != "Alarm") state_ = "Idle";
      if (!silent_) sendLocked("\r\n" + options_.banner + "\r\n");
    } else {
      rx_ += c;
      if (rx_.size() > 127) overflow_ = true;
    }
  }
  consumeLocked();
}

void FakeGrbl::consumeLocked() {
  for (;;) {
    if (!autoConsume_ && credits_ == 0) return;
    size_t nl = rx_.find('\n');
    if (nl == std::string::npos) return;
    std::string line = rx_.substr(0, nl);
    rx_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!autoConsume_) --credits_;
    answerLocked(line);
  }
}

void FakeGrbl::answerLocked(const std::string& line) {
  lines_.push_back(line);
  events_ += 'L';
  if (silent_) return;
  auto fail = failures_.find(lines_.size());
  if (fail != failures_.end()) return sendLocked("error:" + fail->second + "\r\n");
  if (auto r = replies_.find(line); r != replies_.end()) {
    std::string out;
    for (const auto& l : r->second) out += l + "\r\n";
    return sendLocked(out);
  }
  if (line == "$$") {
    std::string out;
    for (const auto& s : settings_) out += s + "\r\n";
    return sendLocked(out + "ok\r\n");
  }
  if (line == "$H" && homingFails_) {
    state_ = "Alarm";
    return sendLocked("ALARM:9\r\nok\r\n");
  }
  sendLocked("ok\r\n");
}

void FakeGrbl::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}
void FakeGrbl::sendAlarm(int code) {
  std::lock_guard lock(mutex_);
  state_ = "Alarm";
  sendLocked("ALARM:" + std::to_string(code) + "\r\n");
}
void FakeGrbl::sendRaw(const std::string& text) {
  std::lock_guard lock(mutex_);
  sendLocked(text);
}
void FakeGrbl::failLine(size_t lineNumber, const std::string& code) {
  std::lock_guard lock(mutex_);
  failures_[lineNumber] = code;
}
void FakeGrbl::setState(const std::string& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}
void FakeGrbl::setHomingFails(bool fails) {
  std::lock_guard lock(mutex_);
  homingFails_ = fails;
}
void FakeGrbl::setReply(const std::string& line, std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_[line] = std::move(replies);
}
void FakeGrbl::setSettings(std::vector<std::string> settingLines) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settingLines);
}
void FakeGrbl::setAutoConsume(bool automatic) {
  std::lock_guard lock(mutex_);
  autoConsume_ = automatic;
  consumeLocked();
  changed_.notify_all();
}
void FakeGrbl::allow(size_t lines) {
  std::lock_guard lock(mutex_);
  credits_ += lines;
  consumeLocked();
  changed_.notify_all();
}
bool FakeGrbl::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflow_;
}
size_t FakeGrbl::buffered() const {
  std::lock_guard lock(mutex_);
  return rx_.size();
}
std::vector<std::string> FakeGrbl::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
size_t FakeGrbl::lineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}
std::string FakeGrbl::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
size_t FakeGrbl::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}
bool FakeGrbl::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    lock.unlock();
    bool ok = pred();
    lock.lock();
    if (ok) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The condition may depend on the bridge as well as on the fake, so look
    // again after a short while even without an event of ours.
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}
