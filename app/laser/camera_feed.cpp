#include "laser/camera_feed.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include "laser/bridge_client.h"

namespace {
QCoro::Task<> restUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // A turn that already took its time goes on at once; a timer never gets a
  // negative interval.
  if (left.count() > 0) co_await QCoro::sleepFor(left);
}

}  // namespace

CameraFeed::CameraFeed(BridgeClient& client, QObject* parent) : QObject(parent), client_(client) {}

CameraFeed::~CameraFeed() { dispose(); }

void CameraFeed::notify() {
  if (!disposed_) emit changed();
}

QImage CameraFeed::decode(const QByteArray& jpeg) {
  QImage image;
  if (!image.loadFromData(jpeg, "JPEG")) return {};
  return image;
}

QCoro::Task<> CameraFeed::loadInfo() {
  if (disposed_) co_return;
  QPointer<CameraFeed> self(this);
  std::optional<BridgeCamera> reply;
  std::optional<std::string> failure;
  try {
    reply = co_await client_.camera();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self || disposed_) co_return;
  if (failure) {
    error_ = failure;
  } else {
    info_ = reply;
    supported_ = reply.has_value();
  }
  notify();
}

void CameraFeed::watch() {
  if (disposed_) return;
  if (watchers_++ == 0) frames(++generation_);
}

void CameraFeed::unwatch() {
  if (--watchers_ > 0) return;
  watchers_ = 0;
  ++generation_;
}

// One frame loop. `this` is touched only while `self` says the feed is still
// there: a request or a decode may return after it is gone.
QCoro::Task<> CameraFeed::frames(int generation) {
  QPointer<CameraFeed> self(this);
  if (!supported_) {
    co_await loadInfo();
    if (!self || !current(generation)) co_return;
  }
  if (supported_ != true) co_return;
  long long after = 0;
  while (self && current(generation)) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> failure;
    CameraFrame frame;
    ++requests_;
    try {
      frame = co_await client_.cameraFrame(after);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!self || !current(generation)) co_return;
    if (failure) {
      error_ = std::move(failure);
      notify();
      co_await restUntil(std::chrono::steady_clock::now() + kRetry);
      continue;
    }
    after = frame.frame;
    QImage picture = co_await QtConcurrent::run(&CameraFeed::decode, std::move(frame.jpeg));
    // A picture decoded for a loop that ended is dropped here, unstored.
    if (!self || !current(generation)) co_return;
    if (!picture.isNull()) {
      image_ = std::move(picture);  // the previous picture goes here
      lastFrameAt_ = QDateTime::currentDateTime();
      error_.reset();
      notify();
    }
    co_await restUntil(start + kTurn);
  }
}

void CameraFeed::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  image_ = QImage();
}
