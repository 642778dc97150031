#pragma once
// What every laser test needs: one application object (offscreen, with
// widgets, since any test of the binary may be the first to make it), the
// binary's engine library (the stand-in or the real one) named before any
// thread binds one, and waits on conditions with generous deadlines.

#include <cstdlib>
#include <functional>
#include <ostream>

#include <QApplication>
#include <QTest>

#include <qcoro/qcorotask.h>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void ensureLaserTestApp() {
  static int argc = 1;
  static char name[] = "laser_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    ::setenv("ORVA_FFI", ORVA_TEST_ENGINE, 1);
    new QApplication(argc, argv);
  }
}

// Runs the event loop until the condition holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// Runs a task to its end on the event loop.
template <class T>
T finish(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
