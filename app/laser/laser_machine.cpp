#include "laser/laser_machine.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "grbl/codes.h"
#include "grbl/realtime.h"
#include "grbl/settings.h"
#include "grbl/status_report.h"
#include "laser/number_text.h"

namespace {
using grbl::kCycleStart;
using grbl::kFeedHold;
using grbl::kJogCancel;
using grbl::kSoftReset;
using grbl::kStatusQuery;

const char* connectionKindName(LaserConnectionKind k) {
  switch (k) {
    case LaserConnectionKind::disconnected:
      return "disconnected";
    case LaserConnectionKind::connecting:
      return "connecting";
    case LaserConnectionKind::connected:
      return "connected";
    case LaserConnectionKind::failed:
      return "failed";
  }
  return "";
}

const char* jobKindName(JobStateKind k) {
  switch (k) {
    case JobStateKind::running:
      return "running";
    case JobStateKind::paused:
      return "paused";
    case JobStateKind::pausedOnError:
      return "pausedOnError";
    case JobStateKind::completed:
      return "completed";
    case JobStateKind::stopped:
      return "stopped";
    case JobStateKind::alarmed:
      return "alarmed";
    case JobStateKind::interrupted:
      return "interrupted";
  }
  return "";
}

QString errorLine(int code) {
  return QStringLiteral("error:%1 \u2014 %2")
      .arg(code)
      .arg(QString::fromStdString(grbl::codeText(grbl::CodeKind::error, code)));
}

// The Y axis's own rate and acceleration, which a hold may be slowest on.
constexpr int kYMaxRate = 111;
constexpr int kYAcceleration = 121;
// When the laser has not told its own: GRBL's default acceleration, the
// slowest a stock machine decelerates, and a fast laser's top speed.
constexpr double kFallbackAcceleration = 10;  // mm/s²
constexpr double kFallbackFeed = 6000;        // mm/min

// A hold that has come to rest, or a machine that is not moving at all: a
// soft reset now cannot cost the position.
bool safeToReset(const MachineState& s) {
  return s == MachineState::hold(0) || s.kind == MachineStateKind::idle || s.kind == MachineStateKind::alarm ||
         s.kind == MachineStateKind::check || s.kind == MachineStateKind::sleep;
}

// A held head at rest, or one with nothing to do: GRBL acts on a cycle start.
bool resumable(const MachineState& s) { return s == MachineState::hold(0) || s.kind == MachineStateKind::idle; }

// Done with every planned move: check mode runs none at all.
bool atRest(const MachineState& s) { return s.kind == MachineStateKind::idle || s.kind == MachineStateKind::check; }
}  // namespace

QString LaserConnection::toString() const {
  QString s = connectionKindName(kind);
  if (!message.isEmpty()) s += "(" + message + ")";
  return s;
}

QString JobState::toString() const {
  switch (kind) {
    case JobStateKind::pausedOnError:
      return QStringLiteral("pausedOnError(line %1, error %2)").arg(line).arg(code);
    case JobStateKind::interrupted:
      return QStringLiteral("interrupted(line %1, %2)").arg(line).arg(message);
    case JobStateKind::alarmed:
      return QStringLiteral("alarmed(%1)").arg(code);
    default:
      return jobKindName(kind);
  }
}

void LaserMachine::TransportDeleter::operator()(TcpTransport* t) const {
  // A transport is often dropped from inside its own event delivery.
  if (t) t->deleteLater();
}

LaserMachine::LaserMachine(LaserMachineTiming timing, QObject* parent)
    : QObject(parent),
      timing_(timing),
      transportFactory_([](const QString& host, int port) { return std::make_unique<TcpTransport>(host, port); }) {
  pollTimer_.setInterval(timing_.pollInterval);
  QObject::connect(&pollTimer_, &QTimer::timeout, this, [this] { realTime(kStatusQuery); });
  noticeTimer_.setSingleShot(true);
  QObject::connect(&noticeTimer_, &QTimer::timeout, this, [this] { notify(); });
  welcomeTimer_.setSingleShot(true);
  welcomeTimer_.setInterval(timing_.welcomeWait);
  QObject::connect(&welcomeTimer_, &QTimer::timeout, this, [this] {
    endResetWait();
    notify();
  });
}

LaserMachine::Look LaserMachine::look() const {
  return {connection_,          progress_ ? std::optional<JobState>(progress_->state) : std::nullopt,
          consoleCount_,        jobSerial_,
          grblSettings_.size(), banner_.has_value()};
}

void LaserMachine::notify() {
  noticeTimer_.stop();
  sinceNotice_.start();
  emit changed();
}

void LaserMachine::notifyProgress() {
  const auto every = timing_.progressNoticeEvery.count();
  if (!sinceNotice_.isValid() || sinceNotice_.elapsed() >= every) {
    notify();
  } else if (!noticeTimer_.isActive()) {
    noticeTimer_.start(static_cast<int>(every - sinceNotice_.elapsed()));
  }
}

LaserMachine::~LaserMachine() {
  if (transport_) transport_->close();
}

bool LaserMachine::isConnected() const {
  return connection_.kind == LaserConnectionKind::connected && connection_.message.isEmpty();
}

bool LaserMachine::isJobActive() const { return progress_ && progress_->state.isActive(); }

bool LaserMachine::isStatusStale(const QDateTime& now) const {
  return isConnected() && statusTime_ && statusTime_->msecsTo(now) > staleAfter.count();
}

std::optional<double> LaserMachine::setting(int number) const {
  auto it = grblSettings_.find(number);
  if (it == grblSettings_.end()) return std::nullopt;
  bool ok = false;
  const double v = it->second.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<QSizeF> LaserMachine::bedSize() const {
  auto w = setting(grbl::kXMaxTravel), h = setting(grbl::kYMaxTravel);
  if (w && h && *w > 0 && *h > 0) return QSizeF(*w, *h);
  return std::nullopt;
}

std::optional<double> LaserMachine::maxSpindle() const { return setting(grbl::kMaxSpindleSpeed); }
std::optional<double> LaserMachine::maxRate() const { return setting(grbl::kXMaxRate); }
std::optional<double> LaserMachine::acceleration() const { return setting(grbl::kXAcceleration); }
std::optional<double> LaserMachine::zMaxRate() const { return setting(grbl::kZMaxRate); }
std::optional<double> LaserMachine::zAcceleration() const { return setting(grbl::kZAcceleration); }

void LaserMachine::log(ConsoleKind kind, const QString& text) {
  ++consoleCount_;
  consoleLines_.push_back({consoleCount_, kind, text});
  while (consoleLines_.size() > static_cast<size_t>(consoleLimit)) consoleLines_.pop_front();
}

void LaserMachine::connect(const QString& host, int port) {
  disconnect();
  connection_ = {LaserConnectionKind::connecting, {}};
  identityAsked_ = false;
  log(ConsoleKind::info, QStringLiteral("Connecting to %1:%2\u2026").arg(host).arg(port));
  transport_.reset(transportFactory_(host, port).release());
  notify();
  TcpTransport* current = transport_.get();
  QPointer<LaserMachine> self(this);
  current->start([self, current](const TransportEvent& event) {
    // Events of an older transport are ignored.
    if (self && self->transport_.get() == current) self->handle(event);
  });
}

void LaserMachine::disconnect() {
  if (!transport_) return;
  auto old = std::move(transport_);
  old->close();
  connectionLost(std::nullopt);
}

void LaserMachine::handle(const TransportEvent& event) {
  const Look before = look();
  if (std::holds_alternative<TransportConnected>(event)) {
    connection_ = {LaserConnectionKind::connected, {}};
    log(ConsoleKind::info, QStringLiteral("Connected"));
    startPolling();
  } else if (auto* data = std::get_if<TransportData>(&event)) {
    for (const auto& line : splitter_.feed(data->bytes)) {
      handleLine(line);
      if (!transport_) break;  // the handling closed the connection
    }
  } else if (auto* closed = std::get_if<TransportClosed>(&event)) {
    transport_.reset();
    connectionLost(closed->reason);
    return;  // connectionLost notifies
  }
  // Only answers to job lines and status reports came: the screens hear of
  // them a few times a second, not at the rate of the answers.
  if (look() == before) notifyProgress();
  else notify();
}

void LaserMachine::startPolling() {
  pollTimer_.stop();
  realTime(kStatusQuery);
  pollTimer_.start();
}

void LaserMachine::realTime(char byte) {
  if (!transport_) return;
  if (byte == kStatusQuery) ++queriesUnanswered_;
  transport_->send(QByteArray(1, byte));
}

void LaserMachine::feedJobLines() {
  // Enough lines waiting to fill the receive buffer many times over.
  constexpr size_t kAhead = 256;
  while (nextJobLine_ < jobLines_.size() && queue_.pendingCount() < kAhead) {
    queue_.enqueue(jobLines_[nextJobLine_], JobLine{jobSerial_, nextJobLine_});
    ++nextJobLine_;
  }
  if (nextJobLine_ >= jobLines_.size() && !jobLines_.empty()) {
    jobLines_ = {};
    nextJobLine_ = 0;
  }
}

void LaserMachine::dropQueued() {
  queue_.removeQueued();
  jobLines_ = {};
  nextJobLine_ = 0;
}

void LaserMachine::askIdentity() {
  if (identityAsked_) return;
  identityAsked_ = true;
  queue_.enqueue("$I", Manual{});
  pump();
}

void LaserMachine::endResetWait() {
  welcomeTimer_.stop();
  if (!awaitingWelcome_) return;
  awaitingWelcome_ = false;
  pump();
}

void LaserMachine::pump() {
  if (!isConnected() || !transport_ || awaitingWelcome_) return;
  feedJobLines();
  // Whatever fits goes out in one write: a refill costs one system call and
  // a copy of the bytes that leave, never a pass over the job.
  QByteArray bytes;
  queue_.takeSendable([&bytes](std::string&& line, const Tag&) {
    bytes.append(line.data(), static_cast<qsizetype>(line.size()));
    bytes.append('\n');
  });
  if (!bytes.isEmpty()) transport_->send(bytes);
  if (!transport_) return;  // a transport may end inside a write
  feedJobLines();
}

void LaserMachine::finishJob(JobState state) {
  progress_->state = std::move(state);
  progress_->finishedAt = QDateTime::currentDateTime();
}

void LaserMachine::handleLine(const std::string& line) {
  // Answers and status reports, nearly all that comes, are never shown as
  // text; only the rest is converted.
  const auto text = [&line] { return QString::fromStdString(line); };
  const GrblResponse r = GrblResponse::parse(line);
  if (auto* s = r.as<GrblSetting>()) {
    grblSettings_[s->number] = QString::fromStdString(s->value);
    log(ConsoleKind::received, text());
  } else if (r.as<GrblOther>() || r.as<GrblFeedback>() || r.as<GrblMessage>()) {
    log(ConsoleKind::received, text());
  } else if (r.as<GrblWelcome>()) {
    // The controller has reset: answers to earlier lines will never come.
    banner_ = text();
    log(ConsoleKind::received, text());
    if (awaitingWelcome_) {
      // Back from our own reset: what was asked for since then goes now.
      endResetWait();
    } else {
      dropQueued();
      queue_.removeAll();
      if (isJobActive()) finishJob(JobState::of(JobStateKind::stopped));
    }
    askIdentity();
  } else if (auto* report = r.as<GrblStatusReport>()) {
    apply(report->status);
    askIdentity();
  } else if (auto* alarm = r.as<GrblAlarm>()) {
    log(ConsoleKind::problem, QStringLiteral("ALARM:%1 \u2014 %2")
                                  .arg(alarm->code)
                                  .arg(QString::fromStdString(grbl::codeText(grbl::CodeKind::alarm, alarm->code))));
    dropQueued();
    if (isJobActive()) finishJob(JobState::alarmed(alarm->code));
  } else if (auto* error = r.as<GrblErrorResponse>()) {
    acknowledge(error->code);
  } else if (r.as<GrblOk>()) {
    acknowledge(std::nullopt);
  }
}

void LaserMachine::apply(const GrblStatus& status) {
  auto axes = [](const std::optional<Position>& p) { return p ? std::optional(p->axes()) : std::nullopt; };
  grbl::Axes offset = workOffset_.axes();
  const auto at = grbl::resolvePositions(
      {axes(status.machinePosition), axes(status.workPosition), axes(status.workOffset)}, offset);
  workOffset_ = Position::of(offset);
  if (at) position_ = Position::of(at->work);
  const QDateTime now = QDateTime::currentDateTime();
  // Queries sent into a silence that long were lost rather than delayed:
  // counting them would take the next reports for answers to them.
  if (statusTime_ && statusTime_->msecsTo(now) > staleAfter.count()) queriesUnanswered_ = 0;
  status_ = status;
  statusTime_ = now;
  if (queriesUnanswered_ > 0) --queriesUnanswered_;
  ++statusSerial_;
  pass(holdFresh_);
  // A decision that waits asks again at once rather than at the next poll.
  const bool waiting = (completeAfter_ && pass(*completeAfter_)) | (resumeAfter_ && pass(*resumeAfter_));
  if (waiting) realTime(kStatusQuery);
  completeWhenIdle();
  resumeWhenHeld();
  emit statusApplied();
}

bool LaserMachine::pass(Fence& fence) const {
  if (fence.taken || statusSerial_ <= fence.after) return false;
  fence = {freshReports(), true};
  return true;
}

void LaserMachine::completeWhenIdle() {
  if (!completeAfter_ || !trusted(*completeAfter_) || halting_) return;
  if (!progress_ || !progress_->state.isActive()) {
    completeAfter_.reset();
    return;
  }
  if (progress_->state.kind != JobStateKind::running || !atRest(status_->state)) return;
  completeAfter_.reset();
  finishJob(JobState::of(JobStateKind::completed));
  log(ConsoleKind::info, QStringLiteral("Job complete"));
}

void LaserMachine::resumeWhenHeld() {
  if (!resumeAfter_ || !trusted(*resumeAfter_)) return;
  if (!progress_ || progress_->state.kind != JobStateKind::paused) {
    resumeAfter_.reset();
    return;
  }
  if (!resumable(status_->state)) return;
  resumeAfter_.reset();
  realTime(kCycleStart);
  progress_->state = JobState::of(JobStateKind::running);
}

void LaserMachine::acknowledge(std::optional<int> code) {
  if (awaitingWelcome_) {
    if (code) log(ConsoleKind::problem, errorLine(*code));
    return;
  }
  auto tag = queue_.acknowledge();
  if (!tag) {
    if (code) log(ConsoleKind::problem, errorLine(*code));
    return;  // a stray "ok" is ignored
  }
  const JobLine* jobLine = std::get_if<JobLine>(&*tag);
  if (jobLine && progress_ && jobLine->job == jobSerial_) {
    const int number = static_cast<int>(jobLine->index) + 1;
    progress_->done = number;
    if (code) {
      log(ConsoleKind::problem, QStringLiteral("Line %1: %2").arg(number).arg(errorLine(*code)));
      if (isJobActive()) {
        dropQueued();
        progress_->state = JobState::pausedOnError(number, *code);
        completeAfter_.reset();
        resumeAfter_.reset();
        // A hold alone leaves a constant-power beam burning one spot: the
        // head comes to rest, then a reset turns the beam off. The job stays
        // held after the error until the user stops it.
        if (!halting_)
          [](QPointer<LaserMachine> self) -> QCoro::Task<> {
            co_await self->holdAndReset();
            if (!self) co_return;
            self->log(ConsoleKind::info,
                      QStringLiteral("The laser was reset after the rejected line: the beam is off"));
            self->notify();
          }(this);
      }
    }
    if (progress_->state.kind == JobStateKind::running && progress_->done == progress_->total && !completeAfter_) {
      // The last answer means the last line is planned, not run: a report
      // asked for from now on says when the head has stopped.
      completeAfter_ = fence();
      realTime(kStatusQuery);
    }
  } else if (jobLine) {
    // A late answer to a line of a job that has already ended (an alarm
    // leaves its sent lines counted): it must not move the current job.
    if (code) log(ConsoleKind::problem, errorLine(*code));
  } else {
    if (code) log(ConsoleKind::problem, errorLine(*code));
    else log(ConsoleKind::received, QStringLiteral("ok"));
  }
  pump();
}

void LaserMachine::checkSendable() const {
  if (!isConnected()) throw CommandError(CommandError::Kind::notConnected);
  if (isJobActive()) throw CommandError(CommandError::Kind::jobRunning);
}

void LaserMachine::send(const QString& line) {
  checkSendable();
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty()) return;
  if (trimmed.size() == 1 && QStringLiteral("?!~").contains(trimmed[0])) {
    log(ConsoleKind::sent, trimmed);
    realTime(trimmed[0].toLatin1());
    notify();
    return;
  }
  grbl::GuardedLine guarded = grbl::guardLine(trimmed.toStdString());
  if (guarded.held)
    throw LineRefused(QStringLiteral("That line can't be sent: it holds a control character GRBL acts on at once (%1).")
                          .arg(QString::fromStdString(grbl::plainByteName(*guarded.held)))
                          .toStdString());
  log(ConsoleKind::sent, QString::fromStdString(guarded.line));
  queue_.enqueue(std::move(guarded.line), Manual{});
  pump();
  notify();
}

void LaserMachine::jog(double dx, double dy, double feed) {
  QString line = QStringLiteral("$J=G91G21");
  if (dx != 0) line += "X" + numberText(dx);
  if (dy != 0) line += "Y" + numberText(dy);
  line += "F" + numberText(feed);
  send(line);
}

void LaserMachine::cancelJog() { realTime(kJogCancel); }

void LaserMachine::startJob(const QString& name, JobLines lines) {
  checkSendable();
  ++jobSerial_;
  completeAfter_.reset();
  resumeAfter_.reset();
  progress_ = JobProgress{
      name,        static_cast<int>(lines.size()), 0, JobState::of(JobStateKind::running), QDateTime::currentDateTime(),
      std::nullopt};
  log(ConsoleKind::info, QStringLiteral("Starting %1 \u2014 %2 lines").arg(name).arg(lines.size()));
  jobLines_ = std::move(lines);
  nextJobLine_ = 0;
  pump();
  notify();
}

void LaserMachine::pause() {
  if (!progress_ || progress_->state != JobState::of(JobStateKind::running)) return;
  realTime(kFeedHold);
  holdFresh_ = fence();
  progress_->state = JobState::of(JobStateKind::paused);
  notify();
}

void LaserMachine::resume() {
  if (!progress_) return;
  if (progress_->state.kind == JobStateKind::paused) {
    if (resumeAfter_) return;  // already waiting for the hold to complete
    // GRBL ignores a cycle start until the hold is complete; until then the
    // job stays paused, as the head does.
    resumeAfter_ = holdFresh_;
    resumeWhenHeld();
    if (resumeAfter_) {
      log(ConsoleKind::info, QStringLiteral("Resuming once the head has come to rest\u2026"));
      realTime(kStatusQuery);
    }
    notify();
  } else if (progress_->state.kind == JobStateKind::pausedOnError) {
    log(ConsoleKind::problem,
        QStringLiteral("This job can't be resumed after an error \u2014 stop it and fix the G-code"));
    notify();
  }
}

std::chrono::milliseconds LaserMachine::holdLimit() const {
  const auto positive = [](std::optional<double> v) { return v && *v > 0 ? v : std::nullopt; };
  double feed = positive(status_ ? status_->feed : std::nullopt).value_or(0);
  if (feed <= 0) {
    const auto x = positive(setting(grbl::kXMaxRate)), y = positive(setting(kYMaxRate));
    feed = x && y ? std::max(*x, *y) : x ? *x : y ? *y : kFallbackFeed;
  }
  const auto x = positive(setting(grbl::kXAcceleration)), y = positive(setting(kYAcceleration));
  const double acceleration = x && y ? std::min(*x, *y) : x ? *x : y ? *y : kFallbackAcceleration;
  // Twice the time to stop, and a second more for the reports to come.
  const double seconds = 2 * (feed / 60) / acceleration + 1;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

QCoro::Task<> LaserMachine::holdAndReset() {
  QPointer<LaserMachine> self(this);
  halting_ = true;
  resumeAfter_.reset();
  const auto limit = std::chrono::steady_clock::now() + holdLimit();
  dropQueued();
  realTime(kFeedHold);
  // Only a report asked for after GRBL has taken the hold can say the head
  // has come to rest; an older "Idle" may predate the job's first move.
  Fence held = fence();
  auto nextAsk = std::chrono::steady_clock::now();
  while (isConnected()) {
    if (trusted(held) && status_ && safeToReset(status_->state)) break;
    const auto now = std::chrono::steady_clock::now();
    if (pass(held)) nextAsk = now;
    if (now >= limit) {
      log(ConsoleKind::problem, QStringLiteral("The head didn't report coming to rest \u2014 resetting anyway"));
      break;
    }
    if (now >= nextAsk) {
      realTime(kStatusQuery);
      nextAsk = now + timing_.stopCheckInterval;
    }
    // Look every few milliseconds rather than once per interval, so an idle
    // laser stops within a round trip. (Awaiting the signal itself is not
    // safe: QCoro's queued slot of a second report in the same turn would
    // run on an awaiter that is already gone.)
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!self) co_return;
  }
  halting_ = false;
  realTime(kSoftReset);
  dropQueued();
  queue_.removeAll();
  completeAfter_.reset();
  if (isConnected()) {
    awaitingWelcome_ = true;
    welcomeTimer_.start();
  }
}

QCoro::Task<> LaserMachine::stop() {
  if (!isConnected()) co_return;
  QPointer<LaserMachine> self(this);
  co_await holdAndReset();
  if (!self) co_return;
  if (isJobActive()) finishJob(JobState::of(JobStateKind::stopped));
  log(ConsoleKind::info, QStringLiteral("Stopped"));
  notify();
}

QCoro::Task<std::optional<QString>> LaserMachine::readSettings() {
  try {
    send(QStringLiteral("$$"));
  } catch (const CommandError&) {
    co_return QStringLiteral("The laser is busy.");
  }
  QPointer<LaserMachine> self(this);
  for (int i = 0; i < timing_.settingsChecks; ++i) {
    co_await QCoro::sleepFor(timing_.settingsCheckInterval);
    if (!self) co_return QStringLiteral("The laser is busy.");
    if (bedSize()) co_return std::nullopt;
  }
  co_return QStringLiteral("The laser didn't report its travel ($130/$131).");
}

void LaserMachine::connectionLost(const std::optional<QString>& reason) {
  pollTimer_.stop();
  welcomeTimer_.stop();
  awaitingWelcome_ = false;
  if (isJobActive()) {
    const int line = progress_->done + 1;
    finishJob(JobState::interrupted(line, reason.value_or(QStringLiteral("Disconnected"))));
    log(ConsoleKind::problem, QStringLiteral("Job interrupted at line %1 \u2014 the laser has stopped").arg(line));
  }
  dropQueued();
  queue_.removeAll();
  splitter_.reset();
  status_.reset();
  statusTime_.reset();
  queriesUnanswered_ = 0;
  completeAfter_.reset();
  resumeAfter_.reset();
  if (!reason) {
    connection_ = {LaserConnectionKind::disconnected, {}};
    log(ConsoleKind::info, QStringLiteral("Disconnected"));
  } else {
    connection_ = LaserConnection::failed(*reason);
    log(ConsoleKind::problem, *reason);
  }
  notify();
}
