#pragma once
// The editor's quiet-time waits ("ask again 120 ms after the last change")
// all go through here, so a test can put its own clock in and fire the waits
// itself instead of sleeping.
#include <QObject>

#include <functional>

namespace delay {

using Task = std::function<void()>;
using Scheduler = std::function<void(int ms, QObject* context, Task task)>;

// Runs `task` on `context`'s thread `ms` milliseconds from now, unless
// `context` is gone by then.
void after(int ms, QObject* context, Task task);

// Replaces the timer; an empty scheduler puts the real one back. Returns the
// one it replaced.
Scheduler install(Scheduler scheduler);

}  // namespace delay
