#pragma once
// Peak memory of one call, measured in a child process: there large blocks
// come straight from the kernel and go back to it, and the kernel's
// high-water mark is reset first, so the figure is what the call itself
// added. The parent's allocator (and its timings) stay untouched.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace orva::bench {

inline long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Runs f in a child and returns the resident memory it added at its peak,
// in bytes (-1 when it could not be measured).
template <class F>
double peakAdded(F&& f) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = statusKb("VmRSS:");
    f();
    long added = (statusKb("VmHWM:") - before) * 1024;
    (void)!write(fds[1], &added, sizeof added);
    _exit(0);
  }
  close(fds[1]);
  long added = -1;
  if (pid < 0 || read(fds[0], &added, sizeof added) != sizeof added) added = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return double(added);
}

}  // namespace orva::bench
