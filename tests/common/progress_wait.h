#pragma once
// Waits that follow progress rather than the clock. On a busy machine a test
// may take many times as long as on a quiet one, so a fixed deadline is a
// guess that fails under load. These waits fail only when nothing has moved
// for a while: the value the test watches has stayed the same, and neither
// this process's threads nor the programs it started have run or waited for
// a processor. A program that wants to run but can't is slow, not stuck.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace orva_test {

// The programs this process started and still runs (bridges, daemons): their
// threads count as this process's own when a wait looks for movement.
class WatchedPrograms {
 public:
  static void add(pid_t pid) {
    if (pid <= 0) return;
    std::lock_guard lock(mutex());
    pids().insert(pid);
  }
  static void remove(pid_t pid) {
    std::lock_guard lock(mutex());
    pids().erase(pid);
  }
  static std::set<pid_t> all() {
    std::lock_guard lock(mutex());
    return pids();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<pid_t>& pids() {
    static std::set<pid_t> p;
    return p;
  }
};

// Calls `each(tid, folder)` for every thread of `pid` until it returns
// true; whether one did.
template <class Each>
bool anyTask(pid_t pid, Each each) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if ((found = each(std::atoi(e->d_name), tasks + "/" + e->d_name))) break;
  }
  ::closedir(dir);
  return found;
}

// Nanoseconds the threads of `pid` have spent on a processor and waiting in
// a run queue for one, as the kernel counts them (schedstat). Of thread
// `waiter` only its time on a processor counts: it is the one that waits,
// and on a busy machine every look it takes is itself kept waiting.
inline std::int64_t threadTime(pid_t pid, pid_t waiter = 0) {
  std::int64_t total = 0;
  anyTask(pid, [&](pid_t tid, const std::string& folder) {
    std::ifstream stat(folder + "/schedstat");
    std::int64_t ran = 0, waited = 0;
    if (stat >> ran >> waited) total += ran + (tid == waiter ? 0 : waited);
    return false;
  });
  return total;
}

// This process's and its programs' time on or waiting for a processor, as
// seen from the thread that waits.
inline std::int64_t activity() {
  std::int64_t total = threadTime(::getpid(), ::gettid());
  for (pid_t pid : WatchedPrograms::all()) total += threadTime(pid);
  return total;
}

// Whether a thread of `pid` other than `waiter` is running, waiting for a
// processor, or held in the kernel (a page fault under memory pressure, a
// disk): busy, though the time it spends held there is not counted as time
// on or waiting for a processor.
inline bool threadBusy(pid_t pid, pid_t waiter = 0) {
  return anyTask(pid, [&](pid_t tid, const std::string& folder) {
    if (tid == waiter) return false;
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may itself hold ") ".
    const auto close = line.rfind(") ");
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'R' || line[close + 2] == 'D');
  });
}

inline bool anyThreadBusy() {
  if (threadBusy(::getpid(), ::gettid())) return true;
  for (pid_t pid : WatchedPrograms::all())
    if (threadBusy(pid)) return true;
  return false;
}

// Whether a wait is still moving. Look often (every few tens of
// milliseconds); each look says whether something moved within `limit`:
// `sign` changed, or the processes used or were kept from a tenth of a
// processor over the last tenth of a second, or one of their threads is busy
// as the look is taken. Idle threads that wake now and then (polls, timers)
// stay well below that.
class Stillness {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Stillness(std::chrono::milliseconds limit)
      : limit_(limit), quietSince_(Clock::now()), windowStart_(quietSince_), windowActivity_(activity()) {}

  bool moving(std::int64_t sign = 0) {
    const auto now = Clock::now();
    if (sign != sign_) {
      sign_ = sign;
      quietSince_ = now;
    }
    const auto window = now - windowStart_;
    if (window >= std::chrono::milliseconds(100)) {
      const std::int64_t a = activity();
      if ((a - windowActivity_) * 10 >= std::chrono::duration_cast<std::chrono::nanoseconds>(window).count() ||
          anyThreadBusy())
        quietSince_ = now;
      windowStart_ = now;
      windowActivity_ = a;
    }
    return now - quietSince_ < limit_;
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point quietSince_;
  Clock::time_point windowStart_;
  std::int64_t windowActivity_ = 0;
  std::int64_t sign_ = 0;
};

}  // namespace orva_test
