/*
 * Plays a laser controller on the far side of a pseudo-terminal. One thread, run(), waits for
 * openings of the port, bytes from it and the request to stop; receive() passes the bytes on at
 * once or at the pace of a serial line, handleBytesLocked() feeds them to brain_ and sends the
 * answers, and consumeLocked() executes the lines that wait. The test's thread reads and changes
 * the same state under mutex_, which methods ending in Locked expect to be held already. After
 * unplug(), replug() builds a new terminal and thread behind the same link.
 */
#include "fake_grbl.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "grbl/realtime.h"
#include "grbl/reply_line.h"
#include "progress_wait.h"

FakeGrbl::FakeGrbl(const std::string& folder, Options options)
    : folder_(folder), link_(folder + "/ttyFAKE"), options_(std::move(options)) {
  brain_.banner = options_.banner;
  brain_.moves = options_.moves;
  brain_.settings = {{0, "10"},     {22, "0"},    {30, "1000"},     {32, "1"},
                     {110, "6000"}, {120, "500"}, {130, "400.000"}, {131, "300.000"}};
  // A failure set for the line's number wins over a reply set for its text; std::nullopt says that
  // neither was set. The lookups take no lock because brain_ runs lines with mutex_ already held.
  brain_.answerFor = [this](const std::string& line, size_t number, int) -> std::optional<std::string> {
    if (auto fail = failures_.find(number); fail != failures_.end()) return "error:" + fail->second + "\r\n";
    if (auto r = replies_.find(line); r != replies_.end()) {
      std::string out;
      for (const auto& l : r->second) out += l + "\r\n";
      return out;
    }
    return std::nullopt;
  };
  start();
}

// Works after an unplug() too: the link's removal ignores errors, and stopThread() returns when no
// thread is left to join.
FakeGrbl::~FakeGrbl() { unplug(); }

// The slave is opened last, so after a failure only the master can need closing. Both descriptors
// are then -1 and `name` is unchanged.
bool openTerminal(int& master, int& slave, std::string& name) {
  // Both ends close on exec: a bridge the test starts must not inherit
  // them, or the terminal would never hang up when the fake lets go.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[256] = {};
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, path, sizeof path) != 0 ||
      (slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    if (master >= 0) ::close(master);
    master = slave = -1;
    return false;
  }
  name = path;
  return true;
}

void FakeGrbl::start() {
  int slave = -1;
  std::string name;
  if (!openTerminal(master_, slave, name)) throw std::runtime_error("can't open a pseudo-terminal");
  struct termios t {};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  slave_ = name;
  // Held open so the fake can lift a dead opener's exclusive claim: a real
  // port forgets it when its last opener closes, a pseudo-terminal only when
  // both of its sides do.
  slaveHold_ = slave;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The link is made under another name and renamed, so link_ switches to the new terminal in one
  // step. A leftover ".new" has to go first, since create_symlink fails on a name that exists.
  std::string tmp = link_ + ".new";
  std::filesystem::remove(tmp);
  std::filesystem::create_symlink(slave_, tmp);
  std::filesystem::rename(tmp, link_);
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(inotify_, slave_.c_str(), IN_OPEN | IN_CLOSE);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // slaveHold_ was opened before the watch was set, so the fake's own opening isn't counted here.
  slaveOpen_ = 0;
  transit_.clear();
  linkFree_ = {};
  {
    std::lock_guard lock(mutex_);
    delay_ = Delay::None;
    heldReport_.clear();
    heldAfter_.clear();
  }
  thread_ = std::thread([this] { run(); });
}

// The thread uses these descriptors until it ends, so they are closed only after the join. The
// write to wake_ gets it out of a poll that may have no time limit.
void FakeGrbl::stopThread() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(slaveHold_);
  ::close(master_);
  ::close(inotify_);
  ::close(wake_);
  // With master_ at -1, sendLocked() drops text sent while the port is unplugged.
  slaveHold_ = master_ = inotify_ = wake_ = -1;
}

void FakeGrbl::unplug() {
  // The name goes before the terminal closes, as a device node does: a
  // name left behind would lead to whichever test opens the freed terminal
  // next.
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
  // Joined before mutex_ is taken: run() locks it on every round, so joining with it held could
  // wait forever.
  stopThread();
  std::lock_guard lock(mutex_);
  brain_.clearBuffers();
  changed_.notify_all();
}

void FakeGrbl::replug() { start(); }

void FakeGrbl::run() {
  char buf[4096];
  for (;;) {
    struct pollfd fds[3] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}, {master_, POLLIN, 0}};
    // With no slave open the master reports a hang-up without end; only
    // watch it while the port is open.
    int timeout = deliverDue();
    {
      std::lock_guard lock(mutex_);
      tickLocked();
      // A moving head is looked at every few milliseconds.
      if (brain_.moving() && (timeout < 0 || timeout > 2)) timeout = 2;
    }
    // The master stands last in fds so that a count of 2 leaves it out.
    int n = ::poll(fds, slaveOpen_ > 0 ? 3 : 2, timeout);
    if (n < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents) {
      alignas(struct inotify_event) char ev[4096];
      ssize_t len = ::read(inotify_, ev, sizeof ev);
      // Events differ in length: each is a fixed header followed by e->len bytes of name, so the
      // offset moves by both.
      for (ssize_t off = 0; off < len;) {
        auto* e = reinterpret_cast<struct inotify_event*>(ev + off);
        if (e->mask & IN_OPEN) {
          ++slaveOpen_;
          std::lock_guard lock(mutex_);
          onOpenedLocked();
        }
        if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
          slaveOpen_ = std::max(0, slaveOpen_ - 1);
          if (slaveOpen_ == 0) (void)::ioctl(slaveHold_, TIOCNXCL);
        }
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    // When poll left the master out, its revents is still 0, so bytes sent right after a first
    // opening are read on the next round, once onOpenedLocked() has cleared the buffers.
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
    // Each byte follows the one before it, or starts now if the line is idle. At 10000 bytes per
    // second a byte takes 0.1 ms: three bytes written at 0 are due at 0.1, 0.2 and 0.3 ms, and one
    // written at 0.15 ms is due at 0.4.
    linkFree_ = std::max(linkFree_, now) + perByte;
    transit_.emplace_back(linkFree_, data[i]);
  }
  deliverDue();
}

// Hands over the bytes whose time has come and returns the milliseconds until the next one, or -1
// for none, which poll takes as no time limit. transit_ needs no lock, as only the fake's thread
// touches it while that runs.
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
  // Rounded up, so 300 µs becomes 1 ms and 1500 µs becomes 2. Rounding down would give 0 and have
  // run() spin until the byte is due.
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
    // After 2 s the opening goes ahead whatever the line's mode. mutex_ is held all this time, so
    // the test's calls wait as well.
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::yield();
  }
  brain_.clearBuffers();
  if (options_.bannerOnOpen && !silent_) sendLocked("\r\n" + brain_.banner + "\r\n");
  changed_.notify_all();
}

void FakeGrbl::sendLocked(const std::string& text) {
  // While a report is held back, all other output queues behind it here, and releaseReportLocked()
  // decides the order.
  if (delay_ == Delay::Holding) {
    heldAfter_ += text;
    return;
  }
  if (master_ < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(master_, p, left);
    if (n <= 0) {
      // The master doesn't block, so a full terminal ends up here. It gets 1 s to make room; after
      // that the rest of the text is dropped.
      struct pollfd f = {master_, POLLOUT, 0};
      if (::poll(&f, 1, 1000) <= 0) return;
      continue;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void FakeGrbl::tickLocked() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - ticked_).count();
  // Set even when nothing may move, so time spent hung isn't made up later in one leap.
  ticked_ = now;
  if (hung_ || !brain_.moves) return;
  const std::string before = brain_.state;
  const size_t planned = brain_.planned();
  brain_.advance(seconds);
  // Room in the planner lets the next waiting line in.
  if (brain_.planned() < planned) consumeLocked();
  if (brain_.state != before || brain_.planned() != planned) changed_.notify_all();
}

void FakeGrbl::handleBytesLocked(const char* data, size_t n) {
  if (hung_) return;
  // Motion is brought up to the present first, so a status report among these bytes shows where
  // the head is now.
  tickLocked();
  std::string out;
  const std::string bytes = FakeGrblBrain::inOnePass(std::string_view(data, n));
  for (const char c : bytes) {
    // events_ keeps the order of things: a letter for each of these bytes and an 'L' for each line
    // executed. Lines run only after the whole batch, so "G1 X1\n!" arriving in one piece is
    // recorded as "!L".
    if (c == grbl::kFeedHold) events_ += '!';
    else if (c == grbl::kCycleStart) events_ += '~';
    else if (c == grbl::kSoftReset) events_ += 'R';
    else if (c == grbl::kJogCancel) events_ += 'J';
    if (c == grbl::kStatusQuery && delay_ == Delay::Armed && !silent_) {
      // Whatever came before the report goes ahead of it.
      sendLocked(out);
      out.clear();
      // The report is composed now and sent later, so it tells of the state at the time of the
      // query, which is what makes it out of date on release.
      brain_.arrive(c, heldReport_);
      // Set only after sendLocked(out) above, which would otherwise put that text into heldAfter_
      // behind the report.
      delay_ = Delay::Holding;
      continue;
    }
    brain_.arrive(c, out);
    if (delay_ == Delay::Holding && delayUntilByte_ != 0 && c == delayUntilByte_) {
      if (!silent_) sendLocked(out);
      out.clear();
      releaseReportLocked();
    }
  }
  if (!silent_) sendLocked(out);
  consumeLocked();
}

// A silent controller still takes lines in; it only never answers them.
void FakeGrbl::consumeLocked() {
  if (hung_) return;
  for (;;) {
    if (!autoConsume_ && credits_ == 0) return;
    std::string out;
    if (!brain_.executeLine(out)) return;
    // A credit is spent only on a line that ran, so what allow() gave beyond the waiting lines
    // stays for later ones.
    if (!autoConsume_) --credits_;
    events_ += 'L';
    if (!silent_) sendLocked(out);
    // Checked after the line's answer was queued, so that answer also goes out ahead of the late
    // report.
    if (delay_ == Delay::Holding && delayPastLine_ != 0 && brain_.lines.size() >= delayPastLine_) releaseReportLocked();
  }
}

void FakeGrbl::releaseReportLocked() {
  const bool last = delayPastLine_ != 0;
  // Released by a byte, the report goes first and the answers that gathered follow. Released by a
  // line count, it comes after them, as a report overtaken by those answers.
  std::string text = last ? heldAfter_ + heldReport_ : heldReport_ + heldAfter_;
  // Cleared before sending, or sendLocked() would put the text straight back into heldAfter_.
  delay_ = Delay::None;
  delayUntilByte_ = 0;
  delayPastLine_ = 0;
  heldReport_.clear();
  heldAfter_.clear();
  sendLocked(text);
  changed_.notify_all();
}

void FakeGrbl::delayNextReportUntil(char release) {
  std::lock_guard lock(mutex_);
  delay_ = Delay::Armed;
  delayUntilByte_ = release;
  delayPastLine_ = 0;
}

void FakeGrbl::delayNextReportPastLine(size_t lineNumber) {
  std::lock_guard lock(mutex_);
  delay_ = Delay::Armed;
  delayUntilByte_ = 0;
  delayPastLine_ = lineNumber;
}

bool FakeGrbl::reportDelayed() const {
  std::lock_guard lock(mutex_);
  return delay_ == Delay::Holding;
}

void FakeGrbl::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}
// Goes out even from a silent controller, because silent_ is checked by sendLocked()'s callers and
// not inside it. The same holds for sendRaw().
void FakeGrbl::sendAlarm(int code) {
  std::lock_guard lock(mutex_);
  brain_.state = "Alarm";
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
  brain_.state = state;
}
void FakeGrbl::setJogShortfall(double mm) {
  std::lock_guard lock(mutex_);
  brain_.jogShortfall = mm;
}
void FakeGrbl::setHomingFails(bool fails) {
  std::lock_guard lock(mutex_);
  brain_.homingFails = fails;
}
void FakeGrbl::setReply(const std::string& line, std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_[line] = std::move(replies);
}
// Replaces the whole table. Lines that the reply parser doesn't take for a setting are left out.
void FakeGrbl::setSettings(std::vector<std::string> settingLines) {
  std::lock_guard lock(mutex_);
  brain_.settings.clear();
  for (const std::string& line : settingLines) {
    const grbl::ReplyLine setting = grbl::classifyReply(line);
    if (setting.kind == grbl::ReplyKind::setting) brain_.settings[setting.setting] = std::string(setting.text);
  }
}
void FakeGrbl::setSetting(int number, const std::string& value) {
  std::lock_guard lock(mutex_);
  brain_.settings[number] = value;
}
// Motion counts up to this moment and then stands still. On waking, lines buffered earlier are
// executed, but bytes that came in while it hung are lost, since handleBytesLocked() drops them.
void FakeGrbl::setHung(bool hung) {
  std::lock_guard lock(mutex_);
  tickLocked();
  hung_ = hung;
  ticked_ = std::chrono::steady_clock::now();
  consumeLocked();
  changed_.notify_all();
}
std::string FakeGrbl::state() const {
  std::lock_guard lock(mutex_);
  return brain_.state;
}
double FakeGrbl::laserPower() const {
  std::lock_guard lock(mutex_);
  return brain_.laserPower();
}
double FakeGrbl::speed() const {
  std::lock_guard lock(mutex_);
  return brain_.speed();
}
size_t FakeGrbl::planned() const {
  std::lock_guard lock(mutex_);
  return brain_.planned();
}
int FakeGrbl::resetsInMotion() const {
  std::lock_guard lock(mutex_);
  return brain_.resetsInMotion;
}
int FakeGrbl::ignoredResumes() const {
  std::lock_guard lock(mutex_);
  return brain_.ignoredResumes;
}
int FakeGrbl::statusQueries() const {
  std::lock_guard lock(mutex_);
  return brain_.statusQueries;
}
void FakeGrbl::setAutoConsume(bool automatic) {
  std::lock_guard lock(mutex_);
  autoConsume_ = automatic;
  consumeLocked();
  changed_.notify_all();
}
// Matters while automatic consumption is off: with three lines waiting, allow(2) executes two and
// the third stays buffered.
void FakeGrbl::allow(size_t lines) {
  std::lock_guard lock(mutex_);
  credits_ += lines;
  consumeLocked();
  changed_.notify_all();
}
bool FakeGrbl::overflowed() const {
  std::lock_guard lock(mutex_);
  return brain_.overflows > 0;
}
size_t FakeGrbl::buffered() const {
  std::lock_guard lock(mutex_);
  return brain_.buffered();
}
std::vector<std::string> FakeGrbl::lines() const {
  std::lock_guard lock(mutex_);
  return brain_.lines;
}
size_t FakeGrbl::lineCount() const {
  std::lock_guard lock(mutex_);
  return brain_.lines.size();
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
  orva_test::Stillness watch(limit);
  std::unique_lock lock(mutex_);
  for (;;) {
    // The condition runs unlocked because it may call methods such as lines() or state(), which
    // take mutex_ themselves.
    lock.unlock();
    bool ok = pred();
    lock.lock();
    if (ok) return true;
    // What the laser took and answered is movement too.
    if (!watch.moving(static_cast<std::int64_t>(events_.size() + brain_.lines.size()))) return false;
    // The condition may depend on the bridge as well as on the fake, so look
    // again after a short while even without an event of ours.
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}
