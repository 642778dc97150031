#pragma once
// Waiting for what a window does, on its own events, with a generous deadline.
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until `watched` receives an event of `type`; false when
// the deadline passes first.
inline bool waitForEvent(QObject* watched, QEvent::Type type, int deadlineMs = 30000) {
  struct Filter : QObject {
    QEvent::Type type;
    QEventLoop* loop;
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == type && !seen) {
        seen = true;
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
      }
      return false;
    }
  };
  QEventLoop loop;
  Filter filter;
  filter.type = type;
  filter.loop = &loop;
  watched->installEventFilter(&filter);
  QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
  loop.exec();
  watched->removeEventFilter(&filter);
  return filter.seen;
}
