/*
 * Routes waits through one replaceable scheduler, falling back to Qt's single-shot timer while it
 * is empty.
 */
#include "delay.h"

#include <QTimer>

namespace delay {
namespace {
Scheduler& current() {
  // Built on first use, so static initialisation order doesn't matter.
  static Scheduler scheduler;
  return scheduler;
}
}  // namespace

void after(int ms, QObject* context, Task task) {
  if (const Scheduler& s = current()) {
    s(ms, context, std::move(task));
    return;
  }
  QTimer::singleShot(ms, context, std::move(task));
}

Scheduler install(Scheduler scheduler) { return std::exchange(current(), std::move(scheduler)); }

}  // namespace delay
