/*
 * Carries SIGINT through a pipe to a callback run by the Qt event loop. install() opens the pipe,
 * then creates the watcher, then hooks the signal, so the handler finds the pipe open. Later
 * drain() empties it and calls the callback installed last.
 */
#include "interrupt_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

namespace {
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int) {
  const int saved = errno;  // the interrupted code may be looking at errno
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

InterruptWatch* watch = nullptr;
}  // namespace

InterruptWatch::InterruptWatch() : QObject(QCoreApplication::instance()) {
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InterruptWatch::drain);
}

void InterruptWatch::drain() {
  char buffer[64];
  // Reading until nothing is left turns several signals that came in before the loop got here into
  // one callback.
  while (::read(pipeEnds[0], buffer, sizeof buffer) > 0) {
  }
  if (onInterrupt_) onInterrupt_();
}

bool InterruptWatch::install(std::function<void()> onInterrupt) {
  if (!watch) {
    // With O_NONBLOCK a full pipe can't hang the handler, and the last read in drain() returns
    // instead of waiting.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    watch = new InterruptWatch();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0) return false;
  }
  watch->onInterrupt_ = std::move(onInterrupt);
  return true;
}
