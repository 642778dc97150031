#pragma once
// What every laser test needs: one application object (offscreen), the fake
// engine library bound before any thread opens its engine, and waits on
// conditions with generous deadlines.

#include <cstdlib>
#include <functional>
#include <ostream>

#include <QGuiApplication>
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
    ::setenv("ORVA_FFI", ORVA_FAKE_ENGINE, 0);  // a test may choose the real engine first
    new QGuiApplication(argc, argv);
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
