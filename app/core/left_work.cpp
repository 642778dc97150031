#include "left_work.h"

#include <QCoreApplication>
#include <QEvent>

void finishLeftWork() {
  if (!QCoreApplication::instance()) return;
  // Each turn can leave one more step: a woken coroutine ends and lets go of
  // its connection, whose managers then go on the turn after.
  for (int turn = 0; turn < 8; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
