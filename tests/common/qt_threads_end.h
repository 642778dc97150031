#pragma once
// Ends Qt's worker threads before the test program's leak check and exit.
//
// Qt starts its threads detached and drops a thread's last reference to its
// own bookkeeping in the thread's exit, after QThread::wait() has returned.
// A program that ends while such a thread is still on its way out races it:
// the leak check finds that bookkeeping unreferenced, or the thread touches
// what the exit has already torn down. Two things keep these threads alive
// in a test program that the application would have let go:
// - the application object stays for the whole program and its event loop
//   never runs after the last test, so what the screens let go of last
//   stays, as it would in the program without its last turns (left_work.h);
// - Qt's own thread pools and service threads (the global pool, the host
//   lookups' pool, the proxy lookup, D-Bus) end only as Qt's statics are
//   destroyed, just before the leak check.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "left_work.h"

namespace orva_test {

// Calls `seen(name)` for each thread of this process other than the caller.
// Plain system calls only: this also runs after the program's statics are
// gone.
template <class Seen>
void forOtherThreads(Seen&& seen) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return;
  const long self = ::gettid();
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self) continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    char name[32] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (n <= 0) continue;
    name[std::strcspn(name, "\n")] = '\0';
    seen(static_cast<const char*>(name));
  }
  ::closedir(tasks);
}

// Whether a thread of this process other than the caller carries the name
// of one of Qt's own threads.
inline bool qtThreadsRemain() {
  static const char* const kNames[] = {"Thread (pooled)", "QNetworkAccessM", "QLibProxyWrappe", "QDBusConnection"};
  bool found = false;
  forOtherThreads([&](const char* name) {
    for (const char* known : kNames)
      if (std::strcmp(name, known) == 0) found = true;
  });
  return found;
}

class QtThreadsEnd : public testing::Environment {
 public:
  // Call before the application object exists, so that the wait at exit
  // comes after Qt's statics (made later) are destroyed: exit handlers run
  // in the reverse order of their making. The leak check's own handler was
  // made first of all and still runs last.
  static void atProgramEnd() {
    static const bool added = [] {
      testing::AddGlobalTestEnvironment(new QtThreadsEnd);  // gtest owns it
      std::atexit(waitForQtThreads);
      return true;
    }();
    (void)added;
  }

  // After the last test: what the event loop would still have done.
  void TearDown() override {
    if (!QCoreApplication::instance()) return;
    finishLeftWork();
    // Waits for running work, then ends and deletes the pool's threads.
    QThreadPool::globalInstance()->waitForDone();
  }

 private:
  // By now every thread Qt told to end has ended its work; what remains of
  // each is its own exit.
  static void waitForQtThreads() {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (qtThreadsRemain()) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > 10) {
        std::fputs("Qt's threads were still running 10 s after the last test\n", stderr);
        break;
      }
      ::sched_yield();
    }
    // Whatever still runs as the leak check starts is named in the output,
    // which is shown when the check fails: a thread still on its way out
    // holds what it is about to free, and the check would count it lost.
    char list[1024] = {};
    size_t used = 0;
    forOtherThreads([&](const char* name) {
      const int n = std::snprintf(list + used, sizeof list - used, "%s%s", used ? ", " : "", name);
      if (n > 0) used = std::min(sizeof list - 1, used + size_t(n));
    });
    if (used) std::fprintf(stderr, "Threads still running at exit: %s\n", list);
  }
};

}  // namespace orva_test
