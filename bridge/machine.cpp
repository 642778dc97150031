#include "machine.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "grbl/reply_line.h"
#include "grbl/settings.h"
#include "grbl/status_report.h"
#include "utf8.h"

namespace bridge {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "$130=400": a line that changes one of GRBL's settings.
bool isSettingLine(std::string_view line) {
  if (line.size() < 3 || line[0] != '$') return false;
  size_t i = 1;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  return i > 1 && i < line.size() && line[i] == '=';
}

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
    heardAt_ = statusAt_ = now();
    unanswered_.clear();
    statusQuery_ = queriesSent_;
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
    halt_ = Halt::None;
    resumeWaiting_ = finishing_ = rawLeftovers_ = false;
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
        std::string_view chunk(buffer.data(), r.count);
        for (auto it = sinks_.begin(); it != sinks_.end();) {
          const std::string share = rawShareLocked(it->second, chunk);
          if (!share.empty() && !it->first->offer(share)) {
            it->first->close();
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
          endJobLocked(JobState::Alarmed, "alarm: " + (reply.code ? describe(grbl::CodeKind::alarm, *reply.code)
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
        statusAt_ = now();
        ++statusSeq_;
        // At least one query more is answered; with several in one report,
        // the count falls behind and a decision waits a report longer.
        if (!unanswered_.empty()) unanswered_.pop_front();
        statusQuery_ = queriesSent_ - unanswered_.size();
        // Each fence moves on, a pause's too for a resume that may come; a
        // decision that waits asks again at once rather than at the next poll.
        const bool waiting = (passLocked(holdSent_) && resumeWaiting_) |
                             (passLocked(haltSent_) && halt_ == Halt::Holding) |
                             (passLocked(finishSent_) && finishing_) | (passLocked(rawLeftSent_) && rawLeftovers_);
        if (waiting) writeNowLocked(kStatusQuery);
        onStatusLocked();
      }
      return;
    }
    case grbl::ReplyKind::welcome:
      banner_ = line;
      ++bannerSeq_;
      resetQueueLocked();
      resumeWaiting_ = finishing_ = false;
      forgetUnansweredLocked(sentBeforeReset_);
      // Our own reset: whoever asked for it has said what became of the job.
      if (halt_ != Halt::None) {
        halt_ = Halt::None;
        return;
      }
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
  if (byte == kStatusQuery) {
    noteQueryLocked();
  } else if (byte == kSoftReset) {
    sentBeforeReset_ = queriesSent_;
  }
  return port_->writeNow(byte, timing_.writeLimit);
}

bool Machine::passLocked(Fence& fence) const {
  if (fence.taken || statusQuery_ <= fence.sentBefore) return false;
  fence = {queriesSent_, true};
  return true;
}

void Machine::noteQueryLocked() {
  ++queriesSent_;
  unanswered_.push_back(now());
}

void Machine::forgetUnansweredLocked(uint64_t sentBefore) {
  // The oldest unanswered query is number queriesSent_ - size + 1.
  while (!unanswered_.empty() && queriesSent_ - unanswered_.size() < sentBefore) unanswered_.pop_front();
  const auto expired = now() - timing_.answerLimit;
  while (!unanswered_.empty() && unanswered_.front() < expired) unanswered_.pop_front();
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
  std::string errorText = unparsed ? std::string("unknown error") : describe(grbl::CodeKind::error, code);
  if (index < 0) {
    if (!isError) replies_.offer("ok");
    else replies_.offer("error:" + (unparsed ? toValidUtf8(*unparsed) : std::to_string(code)) + " (" + errorText + ")");
    return;
  }
  if (!job_) return;
  job_->done = index + 1;
  if (isError && isActive(job_->state)) {
    // A hold alone leaves a laser outside laser mode burning on one spot:
    // the laser is stopped outright, once the head is at rest.
    beginHaltLocked();
    job_->state = JobState::PausedOnError;
    job_->message =
        "line " + std::to_string(index + 1) + " rejected: " + errorText + ". The head is held — stop the job.";
    return;
  }
  if ((job_->state == JobState::Running || job_->state == JobState::Paused) && job_->total == index + 1) {
    // GRBL still runs what it has planned; the job is done once it rests.
    finishing_ = true;
    finishSent_ = fenceLocked();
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
  std::string text = "job " + bridge::quoted(job_->name) + " " + jobStateName(state);
  if (!message.empty()) text += ": " + plain(message);
  log_(text);
}

std::string Machine::busyReasonLocked() const {
  if (controller_ == "job") return "a job is running";
  if (controller_ == "passthrough")
    return "another program (LightBurn or Orva in direct mode) is connected on the raw port";
  if (halt_ != Halt::None) return "it is being stopped";
  if (rawLeftovers_) return "it is still running what the raw-port program sent";
  if (!flight_.empty()) return "it hasn't answered the last command (Stop resets it)";
  return "";
}

bool Machine::busyLocked() const {
  return controller_ != "none" || !flight_.empty() || halt_ != Halt::None || rawLeftovers_;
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
  if (busyLocked()) return "the laser is busy: " + busyReasonLocked();
  return {};
}

std::string Machine::startJob(const std::string& name, JobText lines, Job* started) {
  std::lock_guard lock(mutex_);
  if (!port_) return "no laser is connected to the bridge";
  if (busyLocked()) return "the laser is busy: " + busyReasonLocked();
  Job job;
  job.name = cleanJobName(name);
  if (job.name.empty()) job.name = "Job";
  job.total = static_cast<int64_t>(lines.lineCount());
  job.state = JobState::Running;
  job.startedAt = std::chrono::system_clock::now();
  job_ = std::move(job);
  lines_ = std::move(lines);
  controller_ = "job";
  resumeWaiting_ = finishing_ = false;
  next_ = 0;
  nextAt_ = {};
  // Silence is counted from the job's start.
  heardAt_ = now();
  log_("job " + bridge::quoted(job_->name) + " started: " + std::to_string(job_->total) + " lines");
  pumpLocked();
  if (started) *started = *job_;
  return {};
}

void Machine::pause() {
  std::lock_guard lock(mutex_);
  if (job_ && job_->state == JobState::Paused) resumeWaiting_ = false;
  if (job_ && job_->state == JobState::Running) {
    writeNowLocked(kFeedHold);
    holdSent_ = fenceLocked();
    job_->state = JobState::Paused;
  }
}

std::string Machine::resume() {
  std::lock_guard lock(mutex_);
  if (!job_ || job_->state != JobState::Paused) return "nothing is paused";
  // GRBL ignores "~" while the head still slows down: the job stays paused
  // until a report shows the hold complete, and resumes then.
  const bool rested =
      freshSinceLocked(holdSent_) && status_ && (status_->state == "Hold:0" || status_->state == "Idle");
  if (!rested) {
    resumeWaiting_ = true;
    return {};
  }
  writeNowLocked(kCycleStart);
  job_->state = JobState::Running;
  pumpLocked();
  return {};
}

void Machine::onStatusLocked() {
  const std::string& state = status_->state;
  if (halt_ == Halt::Holding) haltStepLocked();
  if (resumeWaiting_ && freshSinceLocked(holdSent_) && (state == "Hold:0" || state == "Idle")) {
    resumeWaiting_ = false;
    if (job_ && job_->state == JobState::Paused) {
      writeNowLocked(kCycleStart);
      job_->state = JobState::Running;
      pumpLocked();
    }
  }
  if (finishing_ && freshSinceLocked(finishSent_) && state == "Idle") {
    finishing_ = false;
    if (job_ && (job_->state == JobState::Running || job_->state == JobState::Paused))
      endJobLocked(JobState::Completed, "");
  }
  if (rawLeftovers_ && freshSinceLocked(rawLeftSent_) && (state == "Idle" || startsWith(state, "Alarm")))
    rawLeftovers_ = false;
}

std::chrono::milliseconds Machine::holdLimitLocked() const {
  // The slowest stop the settings allow: the faster of the reported feed
  // and the axes' top rates, slowing at the lesser acceleration.
  double feed = status_ ? status_->feed : 0;
  feed = std::max({feed, settingNumber(settings_, grbl::kXMaxRate), settingNumber(settings_, grbl::kXMaxRate + 1)});
  double accel = 0;
  for (int key : {static_cast<int>(grbl::kXAcceleration), grbl::kXAcceleration + 1}) {
    const double a = settingNumber(settings_, key);
    if (a > 0) accel = accel > 0 ? std::min(accel, a) : a;
  }
  if (accel <= 0) accel = 10;  // GRBL's own default
  const double seconds = feed / 60 / accel;
  return timing_.stopHoldLimit + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1500)) +
         2 * timing_.statusEvery;
}

void Machine::beginHaltLocked() {
  dropQueuedLocked();
  resumeWaiting_ = finishing_ = false;
  if (halt_ != Halt::None) return;  // already on its way
  writeNowLocked(kFeedHold);
  halt_ = Halt::Holding;
  haltSent_ = fenceLocked();
  haltFrom_ = now();
  haltUntil_ = haltFrom_ + holdLimitLocked();
}

void Machine::haltStepLocked() {
  const auto t = now();
  if (halt_ == Halt::Resetting) {
    // No banner after the reset: whatever it was, it is over.
    if (t >= haltUntil_) halt_ = Halt::None;
    return;
  }
  if (halt_ != Halt::Holding) return;
  const std::string state = status_ && freshSinceLocked(haltSent_) ? status_->state : "";
  // A reset while the head still moves loses its position (ALARM:3).
  const bool rested = state == "Hold:0" || state == "Idle" || state == "Door:0" || startsWith(state, "Alarm");
  const bool unheard = heardAt_ <= haltFrom_ && t - haltFrom_ >= timing_.stopHoldLimit;
  if (!rested && !unheard && t < haltUntil_) return;
  writeNowLocked(kSoftReset);
  resetQueueLocked();
  halt_ = Halt::Resetting;
  haltUntil_ = t + timing_.stopHoldLimit;
}

void Machine::stop() {
  std::unique_lock lock(mutex_);
  if (!port_) {
    dropQueuedLocked();
    if (job_ && isActive(job_->state))
      endJobLocked(JobState::Stopped, "stop pressed at line " + std::to_string(job_->done));
    return;
  }
  beginHaltLocked();
  // The reader and the poller take the steps; the wait's own limit only
  // guards against a poller that is gone.
  const auto guard = holdLimitLocked() + 2 * timing_.stopHoldLimit;
  statusCond_.wait_for(lock, guard, [&] { return halt_ != Halt::Holding || !port_; });
  if (job_ && isActive(job_->state))
    endJobLocked(JobState::Stopped, "stop pressed at line " + std::to_string(job_->done));
  // The reset makes the laser print its banner; the stop lasts until the
  // laser is back, so the next job isn't refused as "being stopped".
  statusCond_.wait_for(lock, guard, [&] { return halt_ == Halt::None || !port_; });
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
    if (busyLocked()) return "the laser is busy: " + busyReasonLocked();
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
  // A setting changed from the console: what the bridge shows follows it.
  if (collected.back() == "ok" && isSettingLine(line)) command("$$", nullptr);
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
  if (controller_ == "none" && flight_.empty() && halt_ == Halt::None) {
    controller_ = "passthrough";
    role = RawRole::Controller;
  } else {
    sink->offer("[MSG:Orva Bridge: watching only, " + busyReasonLocked() + "]\r\n");
  }
  sinks_.emplace(std::move(sink), RawFeed{});
  return role;
}

void Machine::leaveRaw(const std::shared_ptr<RawSink>& sink, RawRole role, bool linesMayRun) {
  std::lock_guard lock(mutex_);
  sinks_.erase(sink);
  if (role == RawRole::Controller && controller_ == "passthrough") {
    controller_ = "none";
    // Its lines may keep GRBL busy for a long while yet.
    if (linesMayRun) {
      rawLeftovers_ = true;
      rawLeftSent_ = fenceLocked();
    }
  }
}

std::string Machine::rawShareLocked(RawFeed& feed, std::string_view chunk) {
  // A GRBL connected directly sends a report only when asked; reports that
  // answer the bridge's own poll stay with the bridge.
  std::string out;
  out.reserve(chunk.size());
  for (char c : chunk) {
    if (feed.atStart) {
      feed.atStart = false;
      feed.inReport = c == '<';
      if (feed.inReport) {
        feed.keep = feed.queries > 0;
        if (feed.keep) --feed.queries;
      }
    }
    if (!feed.inReport || feed.keep) out += c;
    if (c == '\n') feed.atStart = true;
  }
  return out;
}

void Machine::fromRaw(const std::shared_ptr<RawSink>& sink, RawRole role, std::string_view bytes) {
  if (sink && bytes.find(kStatusQuery) != std::string_view::npos) {
    // Before the byte goes out, so its answer can't come first. GRBL
    // answers "?"s that come close together with one report.
    std::lock_guard lock(mutex_);
    if (auto it = sinks_.find(sink); it != sinks_.end()) it->second.queries = 1;
  }
  fromRaw(role, bytes);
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
      // The program's own queries are answered in turn with the bridge's.
      for (char c : bytes)
        if (c == kStatusQuery) noteQueryLocked();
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
  if (port_ && status_) {
    s.status = status_;
    s.statusAge = std::chrono::duration<double>(now() - statusAt_).count();
  }
  s.answering = answeringLocked();
  s.controller = controller_;
  s.job = job_;
  s.watchers = static_cast<int>(sinks_.size());
  return s;
}

bool Machine::attachedTo(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return port_ && (portName_ == name || port_->isDevice(name));
}

bool Machine::answeringLocked() const { return port_ && now() - statusAt_ < timing_.answerLimit; }

void Machine::poller(const OneShotPtr& done) {
  while (!done->waitFor(timing_.statusEvery)) {
    {
      std::lock_guard lock(mutex_);
      forgetUnansweredLocked(0);
      writeNowLocked(kStatusQuery);
      endSilentJobLocked();
      haltStepLocked();
    }
    statusCond_.notify_all();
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
      log_("can't read the laser's settings yet (it's " + bridge::quoted(state) + "); trying again until it's free");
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
