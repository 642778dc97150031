/*
 * Keeps one replaceable clock for the whole process. now() and sleep() each use the installed
 * function if there is one and otherwise the real clock, so a source may replace just one.
 */
#include "design/camera_time.h"

#include <QCoro/QCoroTimer>

#include <utility>

namespace camera_time {
namespace {
Source& current() {
  static Source source;
  return source;
}
}  // namespace

Clock::time_point now() { return current().now ? current().now() : Clock::now(); }

QCoro::Task<> sleep(std::chrono::milliseconds span) {
  if (current().sleep) {
    co_await current().sleep(span);
    co_return;
  }
  co_await QCoro::sleepFor(span);
}

Source install(Source source) { return std::exchange(current(), std::move(source)); }
}  // namespace camera_time
