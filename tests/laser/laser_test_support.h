#pragma once
// What every laser test needs: one application object (offscreen), the
// program's engine library bound before any thread opens its engine, and
// waits on conditions that last while anything moves.

#include <cstdlib>
#include <functional>
#include <ostream>

#include <QTest>

#include <qcoro/qcorotask.h>

#include "event_wait.h"
#include "qt_app.h"
#include "task_wait.h"
#include "test_paths.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The laser tab's screens need widgets, so every test shares one full
// application object in the application's theme, whichever test makes it.
// The program's one engine library is chosen before any thread binds one.
inline void ensureLaserTestApp() {
  if (!QCoreApplication::instance()) ::setenv("ORVA_FFI", orva_test::inBin(ORVA_TEST_ENGINE).c_str(), 1);
  testApp();
}

// Runs the event loop until the condition holds; fails once nothing has
// moved for `timeoutMs` (see progress_wait.h).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  return orva_test::waitWhileMoving(condition, std::chrono::milliseconds(timeoutMs));
}
