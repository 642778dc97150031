#pragma once
// A bridge camera's live picture: it asks once whether and which camera the
// bridge has, and while some view watches it fetches frames one after
// another, at most eight a second, keeping only the newest decoded picture.
// Frames are decoded on a worker thread, so a large JPEG never holds up the
// screen; at most one frame request of a feed is in flight at a time.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>

#include <chrono>
#include <optional>
#include <string>

#include "laser/bridge_records.h"

class BridgeClient;

class CameraFeed : public QObject {
  Q_OBJECT

 public:
  // Sends nothing until asked.
  explicit CameraFeed(BridgeClient& client, QObject* parent = nullptr);
  ~CameraFeed() override;

  // Turns start at least this far apart; a failed one is tried again after the pause.
  static constexpr std::chrono::milliseconds kTurn{125};
  static constexpr std::chrono::milliseconds kRetry{2000};

  const std::optional<BridgeCamera>& info() const { return info_; }
  // None: not asked yet, or the question failed; false: the bridge is too old
  // to have camera routes.
  std::optional<bool> supported() const { return supported_; }
  const QImage& image() const { return image_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<QDateTime>& lastFrameAt() const { return lastFrameAt_; }
  bool disposed() const { return disposed_; }
  int watchers() const { return watchers_; }
  // Frame requests sent since the feed was made, for the tests and the bench.
  long long requests() const { return requests_; }

  // Completes when the camera question is answered or has failed.
  QCoro::Task<> loadInfo();
  void watch();
  // The last picture, error and time stay for a view that watches again.
  void unwatch();
  // Ends every loop for good and lets the picture go.
  void dispose();

  // JPEG bytes as a picture; a null picture when they do not decode.
  static QImage decode(const QByteArray& jpeg);

 signals:
  void changed();

 private:
  void notify();
  bool current(int generation) const { return generation == generation_ && !disposed_; }
  QCoro::Task<> frames(int generation);

  BridgeClient& client_;
  std::optional<BridgeCamera> info_;
  std::optional<bool> supported_;
  QImage image_;
  std::optional<std::string> error_;
  std::optional<QDateTime> lastFrameAt_;
  bool disposed_ = false;
  int watchers_ = 0;
  int generation_ = 0;
  long long requests_ = 0;
};
