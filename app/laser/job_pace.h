#pragma once
// How long a bridge job has left, from the lines it finished over the last
// minute of statuses.
#include <QDateTime>

#include <deque>
#include <optional>
#include <utility>

#include "laser/bridge_records.h"

class JobPace {
 public:
  // Feeds one status's job (or none) read at `now`.
  void record(const std::optional<BridgeJob>& job, const QDateTime& now = QDateTime::currentDateTime());
  std::optional<double> remaining(const BridgeJob& job) const;  // seconds
  size_t samples() const { return samples_.size(); }

 private:
  static constexpr qint64 kWindowMs = 60'000;
  std::deque<std::pair<QDateTime, long long>> samples_;
  std::optional<QDateTime> startedAt_;
};
