/*
 * Keeps the latest known state of a bridge by reading its status, and announces changes through
 * changed(). Polling and actions share one path: loop() calls refresh() again and again, perform()
 * runs an action and then refreshes, and run() and command() wrap their client call for perform().
 * Coroutines that change state look at disposed_ again after waiting, because dispose() may have
 * run in between.
 */
#include "laser/bridge_controller.h"

#include <QPointer>
#include <QTimer>

BridgeController::BridgeController(std::string host, bool isLocal, int port, QObject* parent)
    : QObject(parent),
      client_(std::make_unique<BridgeClient>(host, port)),
      camera_(std::make_unique<CameraFeed>(*client_)),
      host_(std::move(host)),
      port_(port),
      isLocal_(isLocal) {}

BridgeController::~BridgeController() { dispose(); }

void BridgeController::notify() {
  if (!disposed_) emit changed();
}

void BridgeController::take(BridgeStatus s) {
  status_ = std::move(s);
  statusTime_ = QDateTime::currentDateTime();
  pace_.record(status_->machine.job);
  reachable_ = true;
  error_.reset();
}

QCoro::Task<> BridgeController::connect() {
  BridgeStatus s = co_await client_->status();
  if (disposed_) co_return;
  take(std::move(s));
  notify();
}

QCoro::Task<> BridgeController::refresh() {
  if (disposed_) co_return;
  try {
    BridgeStatus s = co_await client_->status();
    if (disposed_) co_return;
    take(std::move(s));
  } catch (const std::exception& e) {
    if (disposed_) co_return;
    reachable_ = false;
    error_ = e.what();
  }
  notify();
}

// With polling on, a status 3001 ms old is stale and one of exactly 3000 ms is not; before the
// first status the answer is false.
bool BridgeController::isStatusStale(const QDateTime& now) const {
  return pollUsers_ > 0 && !disposed_ && statusTime_ && statusTime_->msecsTo(now) > staleAfter.count();
}

void BridgeController::startPolling() {
  if (pollUsers_++ == 0) {
    // The age counts from now: a status read long ago without polling is
    // no silence of the bridge.
    if (statusTime_) statusTime_ = QDateTime::currentDateTime();
    loop(++generation_);
  }
}

void BridgeController::stopPolling() {
  if (pollUsers_ == 0) return;
  if (--pollUsers_ > 0) return;
  ++generation_;
  if (pollTimer_) pollTimer_->stop();
}

// The number ties a chain of reads to one polling period. stopPolling() and dispose() raise
// generation_, so a read still under way when polling stops and starts again finds another number
// and ends its chain instead of running beside the new one.
void BridgeController::loop(int generation) {
  if (generation != generation_ || disposed_) return;
  QPointer<BridgeController> self(this);
  QCoro::connect(refresh(), this, [self, generation] {
    if (!self || generation != self->generation_ || self->disposed_) return;
    // The next read starts a pause after this one ended, not on a beat.
    if (!self->pollTimer_) {
      self->pollTimer_ = new QTimer(self);
      self->pollTimer_->setSingleShot(true);
    }
    // The timer is reused, so the last round's lambda has to go first; otherwise one timeout would
    // call loop() several times.
    self->pollTimer_->disconnect();
    QObject::connect(self->pollTimer_, &QTimer::timeout, self, [self, generation] { self->loop(generation); });
    self->pollTimer_->start(kPollPauseMs);
  });
}

QCoro::Task<std::optional<std::string>> BridgeController::perform(Action action) {
  busy_ = true;
  notify();
  std::optional<std::string> failure;
  try {
    co_await action(*client_);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // refresh() keeps its own errors to itself, so the caller gets the action's failure, and busy_
  // stays true until this read has ended.
  co_await refresh();
  if (disposed_) co_return failure;
  busy_ = false;
  notify();
  co_return failure;
}

QCoro::Task<std::optional<std::string>> BridgeController::run(std::string name, JobLines lines) {
  sendingName_ = name;
  notify();
  // Named, not a temporary inside the await: GCC 12 destroys such a
  // temporary twice.
  Action upload = [name, lines](BridgeClient& c) -> QCoro::Task<> { co_await c.startJob(name, lines); };
  auto result = co_await perform(std::move(upload));
  if (disposed_) co_return result;
  sendingName_.reset();
  notify();
  co_return result;
}

QCoro::Task<std::optional<std::string>> BridgeController::command(std::string line) {
  Action send = [line](BridgeClient& c) -> QCoro::Task<> { co_await c.command(line); };
  co_return co_await perform(std::move(send));
}

void BridgeController::dispose() {
  if (disposed_) return;
  // Set before anything is shut down, so notify() is already silent; the early return above lets
  // the destructor call this after an explicit dispose().
  disposed_ = true;
  ++generation_;
  if (pollTimer_) pollTimer_->stop();
  camera_->dispose();
  client_->close();
}
