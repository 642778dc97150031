/*
 * Keeps a sliding window of timed line counts for one running job and turns its first and last
 * samples into the seconds left; a stop or another start time empties it.
 */
#include "laser/job_pace.h"

#include <algorithm>

void JobPace::record(const std::optional<BridgeJob>& job, const QDateTime& now) {
  if (!job || job->state != BridgeJobState::running) {
    samples_.clear();
    return;
  }
  if (job->startedAt != startedAt_) {
    startedAt_ = job->startedAt;
    samples_.clear();
  }
  samples_.emplace_back(now, job->done);
  // Two samples always stay, however old: a pace needs a span.
  while (samples_.size() > 2 && samples_.front().first.msecsTo(now) > kWindowMs) samples_.pop_front();
}

std::optional<double> JobPace::remaining(const BridgeJob& job) const {
  if (job.state != BridgeJobState::running || job.startedAt != startedAt_ || samples_.empty()) return std::nullopt;
  const double span = samples_.front().first.msecsTo(samples_.back().first) / 1000.0;
  const double progress = static_cast<double>(samples_.back().second - samples_.front().second);
  if (span < 5 || progress <= 0) return std::nullopt;
  // At 300 lines in 60 s the pace is 5 a second, so 1000 lines left give 200 s.
  return static_cast<double>(std::max<long long>(job.total - job.done, 0)) / (progress / span);
}
