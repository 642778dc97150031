#pragma once
// Turns the interrupt signal (Ctrl+C in a terminal) into an ordinary event of
// the UI thread's loop: the signal handler only writes one byte into a pipe,
// and a socket notifier on the pipe's other end runs the callback. No Qt call
// ever happens inside the signal handler.
#include <QObject>

#include <functional>

class QSocketNotifier;

class InterruptWatch : public QObject {
  Q_OBJECT

 public:
  // Installs the handler once per process; a second call replaces the callback.
  // Returns false when the platform cannot watch the signal.
  static bool install(std::function<void()> onInterrupt);

 private:
  InterruptWatch();
  void drain();

  std::function<void()> onInterrupt_;
  QSocketNotifier* notifier_ = nullptr;
};
