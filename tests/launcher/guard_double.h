#pragma once
// An exit guard that waits for its answer as a guard asking the user does.
#include <QCoro/QCoroSignal>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "exit_guards.h"

class AnsweringGuard : public QObject {
  Q_OBJECT

 public:
  AnsweringGuard() {
    ExitGuards::instance().add(this, [this]() -> QCoro::Task<bool> {
      ++asked;
      emit asking();
      const bool yes = co_await qCoro(this, &AnsweringGuard::answered);
      co_return yes;
    });
  }
  int asked = 0;

  // Runs the event loop until the guard has been asked `times` times; false
  // after the deadline.
  bool waitUntilAsked(int times, int deadlineMs = 30000) {
    QEventLoop loop;
    connect(this, &AnsweringGuard::asking, &loop, [&] {
      if (asked >= times) loop.quit();
    });
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    if (asked < times) loop.exec();
    return asked >= times;
  }

 signals:
  void asking();
  void answered(bool yes);
};
