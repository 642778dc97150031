#include "machine.h"

#include <thread>

#include "grbl/reply_line.h"
#include "grbl/settings.h"
#include "grbl/status_report.h"
#include "utf8.h"

namespace bridge {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

double settingNumber(const std::map<int, std::string>& settings, int key) {
  auto it = settings.find(key);
  if (it == settings.end()) return 0;
  std::vector<double> v = grbl::parseNumbers(it->second);
  // parseNumbers splits at commas; a setting is one number, so insist on that.
  if (v.size() != 1 || it->second.find(',') != std::string::npos) return 0;
  return v[0];
}

std::optional<bool> settingFlag(const std::map<int, std::string>& settings, int key) {
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  return it->second == "1";
}

}  // namespace

Machine::Machine(ReplyQueue& replies, LogFn log, MachineTiming timing, int bufferSize)
    : replies_(replies), log_(std::move(log)), timing_(timing), flight_(static_cast<size_t>(bufferSize)) {}

Machine::~Machine() = default;

void Machine::attach(std::shared_ptr<SerialPort> port, const std::string& name, int baud, const std::string& banner) {
  {
    std::lock_guard lock(mutex_);
    port_ = port;
    portName_ = name;
    baud_ = baud;
    banner_ = banner;
    settings_.clear();
    splitter_.reset();
    heardAt_ = now();
  }
  log_("laser on " + plain(name) + " at " + std::to_string(baud) + " baud: " + plain(banner));
  auto done = std::make_shared<OneShot>();
  std::thread pollThread([this, done] { poller(done); });
  std::thread settingsThread([this, done] { settingsReader(done); });

  std::string error;
  readLoop(*port, error);

  done->raise();
  {
    std::lock_guard lock(mutex_);
    port_.reset();
    status_.reset();
    resetQueueLocked();
    if (job_) {
      dropQueuedLocked();
      if (isActive(job_->state))
        endJobLocked(JobState::Interrupted,
                     "the laser's serial port went away at line " + std::to_string(job_->done + 1));
    }
    if (controller_ == "job") controller_ = "none";
  }
  statusCond_.notify_all();
  // A console command waiting on this port gives up now instead of at its
  // time limit.
  replies_.interrupt();
  pollThread.join();
  settingsThread.join();
  log_("laser on " + plain(name) + " lost: " + plain(error));
}

void Machine::readLoop(SerialPort& port, std::string& error) {
  std::vector<char> buffer(4096);
  for (;;) {
    SerialPort::ReadResult r = port.read(buffer.data(), buffer.size(), std::nullopt);
    if (r.status != SerialPort::ReadStatus::Data) {
      if (r.status == SerialPort::ReadStatus::Failed) {
        error = r.error;
        return;
      }
      continue;
    }
    bool sawStatus = false;
    {
      std::lock_guard lock(mutex_);
      heardAt_ = now();
      if (!sinks_.empty()) {
        std::string chunk(buffer.data(), r.count);
        for (auto it = sinks_.begin(); it != sinks_.end();) {
          if (!(*it)->offer(chunk)) {
            (*it)->close();
            it = sinks_.erase(it);
          } else {
            ++it;
          }
        }
      }
      uint64_t before = statusSeq_, bannersBefore = bannerSeq_;
      splitter_.feed(std::string_view(buffer.data(), r.count),
                     [this](std::string_view line) { handleLineLocked(std::string(line)); });
      sawStatus = statusSeq_ != before || bannerSeq_ != bannersBefore;
    }
    if (sawStatus) statusCond_.notify_all();
  }
}

void Machine::handleLineLocked(const std::string& line) {
  const grbl::ReplyLine reply = grbl::classifyReply(line);
  switch (reply.kind) {
    case grbl::ReplyKind::ok:
      return ackLocked(0, std::nullopt);
    case grbl::ReplyKind::error:
      // Anything after "error:" that isn't a number is still an error.
      if (reply.code) ackLocked(*reply.code, std::nullopt);
      else ackLocked(-1, std::string(reply.text));
      return;
    case grbl::ReplyKind::alarm:
      if (job_) {
        dropQueuedLocked();
        if (isActive(job_->state))
          endJobLocked(JobState::Alarmed, "alarm: " + (reply.code ? describe(grblAlarmTexts(), *reply.code)
                                                                  : "code " + plain(reply.text)));
      }
      // A waiting console command ("$H" that fails) ends on the alarm.
      if (controller_ != "passthrough") replies_.offer(line);
      return;
    case grbl::ReplyKind::setting:
      settings_[reply.setting] = std::string(reply.text);
      if (controller_ != "passthrough") replies_.offer(line);
      return;
    case grbl::ReplyKind::statusReport: {
      Status st;
      if (parseStatus(line, wco_, st)) {
        status_ = std::move(st);
        statusAt_ = std::chrono::steady_clock::now();
        ++statusSeq_;
      }
      return;
    }
    case grbl::ReplyKind::welcome:
      banner_ = line;
      ++bannerSeq_;
      resetQueueLocked();
      if (job_) {
        dropQueuedLocked();
        if (isActive(job_->state)) endJobLocked(JobState::Stopped, "the laser reset");
      }
      return;
    case grbl::ReplyKind::message:
    case grbl::ReplyKind::feedback:
    case grbl::ReplyKind::other:
      // A report cut short is line noise, not an answer.
      if (line.front() == '<') return;
      if (controller_ != "passthrough") replies_.offer(line);
      return;
  }
}

bool Machine::writeLocked(std::string_view bytes) {
  if (!port_) return false;
  return port_->write(bytes, timing_.writeLimit);
}

bool Machine::writeNowLocked(char byte) {
  if (!port_) return false;
  return port_->writeNow(byte, timing_.writeLimit);
}

void Machine::dropQueuedLocked() {
  if (job_) next_ = job_->total;
}

void Machine::resetQueueLocked() { flight_.clear(); }

void Machine::pumpLocked() {
  if (!job_ || !port_) return;
  if (job_->state != JobState::Running && job_->state != JobState::Paused) return;
  // Everything that fits in the controller's buffer goes out in one write.
  std::string batch;
  std::vector<std::pair<size_t, int64_t>> added;  // cost and index
  int64_t n = next_;
  JobText::Position at = nextAt_;
  while (n < job_->total) {
    JobText::Position after = at;
    std::string_view line = lines_.next(after);  // with its line feed
    if (!flight_.admits(line.size(), batch.size(), added.size())) break;
    batch += line;
    added.emplace_back(line.size(), n);
    ++n;
    at = after;
  }
  if (added.empty()) return;
  if (!writeLocked(batch)) return;
  for (const auto& [cost, index] : added) flight_.sent(cost, index);
  next_ = n;
  nextAt_ = at;
  job_->sent = next_;
}

void Machine::ackLocked(int code, const std::optional<std::string>& unparsed) {
  const std::optional<int64_t> answered = flight_.acknowledge();
  if (!answered) return;
  const int64_t index = *answered;
  bool isError = unparsed.has_value() || code != 0;
  std::string errorText = unparsed ? std::string("unknown error") : describe(grblErrorTexts(), code);
  if (index < 0) {
    if (!isError) replies_.offer("ok");
    else replies_.offer("error:" + (unparsed ? toValidUtf8(*unparsed) : std::to_string(code)) + " (" + errorText + ")");
    return;
  }
  if (!job_) return;
  job_->done = index + 1;
  if (isError && isActive(job_->state)) {
    writeNowLocked(kFeedHold);
    dropQueuedLocked();
    job_->state = JobState::PausedOnError;
    job_->message =
        "line " + std::to_string(index + 1) + " rejected: " + errorText + ". The head is held — stop the job.";
    return;
  }
  if ((job_->state == JobState::Running || job_->state == JobState::Paused) && job_->total == index + 1) {
    endJobLocked(JobState::Completed, "");
    return;
  }
  pumpLocked();
}

void Machine::endJobLocked(JobState state, const std::string& message) {
  job_->state = state;
  job_->message = message;
  job_->endedAt = std::chrono::system_clock::now();
  lines_.clear();
  if (controller_ == "job") controller_ = "none";
  std::string text = "job " + quoted(job_->name) + " " + jobStateName(state);
  if (!message.empty()) text += ": " + plain(message);
  log_(text);
}

std::string Machine::busyReasonLocked() const {
  if (controller_ == "job") return "a job is running";
  if (controller_ == "passthrough")
    return "another program (LightBurn or Orva in direct mode) is connected on the raw port";
  return "";
}

std::string Machine::busyReason() const {
  std::lock_guard lock(mutex_);
  return busyReasonLocked();
}

bool Machine::isFree() const {
  std::lock_guard lock(mutex_);
  return port_ && controller_ == "none" && flight_.empty();
}

std::string Machine::startError() const {
  std::lock_guard lock(mutex_);
  if (!port_) return "no laser is connected to the bridge";
  if (controller_ != "none" || !flight_.empty()) return "the laser is busy: " + busyReasonLocked();
  return {};
}

std::string Machine::startJob(const std::string& name, JobText lines, Job* started) {
  std::lock_guard lock(mutex_);
  if (!port_) return "no laser is connected to the bridge";
  if (controller_ != "none" || !flight_.empty()) return "the laser is busy: " + busyReasonLocked();
  Job job;
  job.name = cleanJobName(name);
  if (job.name.empty()) job.name = "Job";
  job.total = static_cast<int64_t>(lines.lineCount());
  job.state = JobState::Running;
  job.startedAt = std::chrono::system_clock::now();
  job_ = std::move(job);
  lines_ = std::move(lines);
  controller_ = "job";
  next_ = 0;
  nextAt_ = {};
  // Silence is counted from the job's start.
  heardAt_ = now();
  log_("job " + quoted(job_->name) + " started: " + std::to_string(job_->total) + " lines");
  pumpLocked();
  if (started) *started = *job_;
  return {};
}

void Machine::pause() {
  std::lock_guard lock(mutex_);
  if (job_ && job_->state == JobState::Running) {
    writeNowLocked(kFeedHold);
    job_->state = JobState::Paused;
  }
}

std::string Machine::resume() {
  std::lock_guard lock(mutex_);
  if (!job_ || job_->state != JobState::Paused) return "nothing is paused";
  writeNowLocked(kCycleStart);
  job_->state = JobState::Running;
  pumpLocked();
  return {};
}

void Machine::stop() {
  uint64_t seq;
  {
    std::lock_guard lock(mutex_);
    dropQueuedLocked();
    writeNowLocked(kFeedHold);
    // Only a report read after the hold was written can confirm it.
    seq = statusSeq_;
  }
  {
    std::unique_lock lock(mutex_);
    statusCond_.wait_for(lock, timing_.stopHoldLimit, [&] {
      if (statusSeq_ == seq || !status_) return false;
      const std::string& s = status_->state;
      return s == "Hold:0" || s == "Idle" || s == "Alarm";
    });
    if (job_ && isActive(job_->state))
      endJobLocked(JobState::Stopped, "stop pressed at line " + std::to_string(job_->done));
    writeNowLocked(kSoftReset);
    resetQueueLocked();
    dropQueuedLocked();
    // The reset makes the laser print its banner; a job started before that
    // banner arrived would be ended by it as "the laser reset", so the stop
    // lasts until the laser is back (or a second passes).
    uint64_t banners = bannerSeq_;
    statusCond_.wait_for(lock, timing_.stopHoldLimit, [&] { return bannerSeq_ != banners || !port_; });
  }
}

std::string Machine::command(const std::string& rawLine, std::vector<std::string>* out) {
  // Realtime requests have routes of their own; inside a line GRBL would act
  // on them behind the bridge's back.
  if (std::string refusal = consoleLineRefusal(rawLine); !refusal.empty()) return refusal;
  std::string line = cleanLine(rawLine);
  if (line.empty()) return "empty command";
  uint64_t epoch;
  {
    std::lock_guard lock(mutex_);
    if (!port_) return "no laser is connected to the bridge";
    if (controller_ != "none" || !flight_.empty()) return "the laser is busy: " + busyReasonLocked();
    replies_.clear();
    epoch = replies_.epoch();
    flight_.sent(line.size() + 1, -1);
    writeLocked(line + "\n");
  }
  auto limit = startsWith(line, "$H") ? timing_.homingLimit : timing_.commandLimit;
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> collected;
  for (;;) {
    std::optional<std::string> reply = replies_.take(deadline, epoch);
    if (!reply) return "the laser didn't answer";
    collected.push_back(*reply);
    if (*reply == "ok" || startsWith(*reply, "error:") || startsWith(*reply, "ALARM:")) break;
  }
  if (out) *out = std::move(collected);
  return {};
}

void Machine::realtime(char byte) {
  std::lock_guard lock(mutex_);
  writeNowLocked(byte);
}

Machine::RawRole Machine::joinRaw(std::shared_ptr<RawSink> sink) {
  std::lock_guard lock(mutex_);
  if (!port_) return RawRole::Refused;
  RawRole role = RawRole::Watcher;
  if (controller_ == "none" && flight_.empty()) {
    controller_ = "passthrough";
    role = RawRole::Controller;
  } else {
    sink->offer("[MSG:Orva Bridge: watching only, " + busyReasonLocked() + "]\r\n");
  }
  sinks_.insert(std::move(sink));
  return role;
}

void Machine::leaveRaw(const std::shared_ptr<RawSink>& sink, RawRole role) {
  std::lock_guard lock(mutex_);
  sinks_.erase(sink);
  if (role == RawRole::Controller && controller_ == "passthrough") controller_ = "none";
}

void Machine::fromRaw(RawRole role, std::string_view bytes) {
  if (role == RawRole::Controller) {
    // Written outside the machine lock: a sender's long stretch of lines
    // must not hold up a Stop or the status poll, whose bytes pass it.
    std::shared_ptr<SerialPort> port;
    {
      std::lock_guard lock(mutex_);
      if (controller_ != "passthrough") return;
      port = port_;
    }
    if (port) port->write(bytes, timing_.writeLimit);
    return;
  }
  if (role != RawRole::Watcher) return;
  for (char c : bytes) {
    if (c != kSoftReset && c != kFeedHold && c != kStatusQuery) continue;
    std::lock_guard lock(mutex_);
    writeNowLocked(c);
  }
}

std::string Machine::disconnect() {
  std::lock_guard lock(mutex_);
  if (!port_) return {};
  if (controller_ == "none" && !(job_ && isActive(job_->state))) {
    log_("letting go of the laser on " + plain(portName_) + " for new settings");
    port_->close();
    return {};
  }
  return "a job or another program is using it now";
}

void Machine::releaseForExit() {
  std::lock_guard lock(mutex_);
  if (port_) port_->releaseClaim();
}

MachineInfo Machine::infoLocked() const {
  MachineInfo info;
  info.bedWidth = settingNumber(settings_, grbl::kXMaxTravel);
  info.bedHeight = settingNumber(settings_, grbl::kYMaxTravel);
  info.maxPower = settingNumber(settings_, grbl::kMaxSpindleSpeed);
  info.maxRate = settingNumber(settings_, grbl::kXMaxRate);
  info.acceleration = settingNumber(settings_, grbl::kXAcceleration);
  info.laserMode = settingFlag(settings_, grbl::kLaserMode);
  info.homing = settingFlag(settings_, grbl::kHomingCycle);
  return info;
}

Snapshot Machine::snapshot() const {
  std::lock_guard lock(mutex_);
  Snapshot s;
  s.machine = infoLocked();
  s.settings = settings_;
  s.connected = port_ != nullptr;
  s.port = portName_;
  s.baud = baud_;
  s.banner = banner_;
  if (port_ && statusAt_ != std::chrono::steady_clock::time_point{}) s.status = status_;
  s.controller = controller_;
  s.job = job_;
  s.watchers = static_cast<int>(sinks_.size());
  return s;
}

bool Machine::attachedTo(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return port_ && (portName_ == name || port_->isDevice(name));
}

void Machine::poller(const OneShotPtr& done) {
  while (!done->waitFor(timing_.statusEvery)) {
    std::lock_guard lock(mutex_);
    writeNowLocked(kStatusQuery);
    endSilentJobLocked();
  }
}

std::chrono::steady_clock::time_point Machine::now() const {
  return timing_.clock ? timing_.clock() : std::chrono::steady_clock::now();
}

bool Machine::endSilentJobLocked() {
  if (!port_ || !job_ || !isActive(job_->state) || now() - heardAt_ < timing_.silenceLimit) return false;
  const std::string line = std::to_string(job_->done + 1);
  log_("laser on " + plain(portName_) + " stopped answering during the job; holding and resetting it");
  dropQueuedLocked();
  endJobLocked(JobState::Interrupted, "the laser stopped answering at line " + line);
  // In case it still listens: hold first, so a reset never comes mid-move.
  writeNowLocked(kFeedHold);
  writeNowLocked(kSoftReset);
  resetQueueLocked();
  return true;
}

bool Machine::readSettings() {
  std::string state;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.empty()) return true;
    if (controller_ != "none" || !flight_.empty()) return false;
    state = status_ ? status_->state : "";
  }
  if (!(state.empty() || state == "Idle" || startsWith(state, "Alarm"))) return false;
  command("$$", nullptr);
  std::lock_guard lock(mutex_);
  return !settings_.empty();
}

void Machine::settingsReader(const OneShotPtr& done) {
  if (done->waitFor(timing_.settingsFirstWait)) return;
  bool logged = false;
  while (!readSettings()) {
    if (!logged) {
      std::string state;
      {
        std::lock_guard lock(mutex_);
        state = status_ ? status_->state : "";
      }
      log_("can't read the laser's settings yet (it's " + quoted(state) + "); trying again until it's free");
      logged = true;
    }
    if (done->waitFor(timing_.settingsRetry)) return;
  }
  if (done->raised()) return;
  Snapshot s = snapshot();
  std::string mode = !s.machine.laserMode   ? "unknown"
                     : *s.machine.laserMode ? "on"
                                            : "OFF — the laser stays on during travel moves";
  log_("bed " + shortest(s.machine.bedWidth) + " × " + shortest(s.machine.bedHeight) + " mm, full power S" +
       shortest(s.machine.maxPower) + ", laser mode " + mode);
}

}  // namespace bridge
