#include "exit_guards.h"

#include <algorithm>

ExitGuards& ExitGuards::instance() {
  static ExitGuards guards;
  return guards;
}

void ExitGuards::add(QObject* owner, Guard guard) {
  forgetGone();
  guards_.push_back({QPointer<QObject>(owner), std::move(guard)});
}

bool ExitGuards::empty() const {
  return std::none_of(guards_.begin(), guards_.end(), [](const Entry& e) { return !e.owner.isNull(); });
}

QCoro::Task<bool> ExitGuards::ask() {
  forgetGone();
  // A guard may add or lose guards while it waits for the user.
  const std::vector<Entry> asking = guards_;
  for (const Entry& entry : asking) {
    if (entry.owner.isNull()) continue;
    bool allowed = false;
    try {
      allowed = co_await entry.guard();
    } catch (...) {
      allowed = false;  // a guard that fails keeps the window: nothing is lost
    }
    if (!allowed) co_return false;
  }
  co_return true;
}

void ExitGuards::forgetGone() {
  std::erase_if(guards_, [](const Entry& e) { return e.owner.isNull(); });
}
