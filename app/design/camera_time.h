#pragma once
// The camera tools' clock: their waits between status reads, the pause
// before a second frame and the burn's deadline. A test puts its own clock in
// so that a minute of polling takes no minute.
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace camera_time {
using Clock = std::chrono::steady_clock;
struct Source {
  std::function<Clock::time_point()> now;
  std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
};

Clock::time_point now();
QCoro::Task<> sleep(std::chrono::milliseconds span);
// Replaces the clock; an empty source puts the real one back. Returns the
// one it replaced.
Source install(Source source);
}  // namespace camera_time
