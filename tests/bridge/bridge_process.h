#pragma once
// The real orva-bridge program, and the daemons tests run beside it, as child
// processes: their output collected as lines, stopped by a signal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "progress_wait.h"
#include "test_paths.h"

// A loopback port that nothing holds, for a program the test starts to
// listen on. It comes from below the kernel's range for outgoing
// connections, where no other test's connection can take it between this
// check and the program's bind; each test process starts at a place of its
// own (from its pid) and takes the next port on every call.
// Ports a browser will not fetch from (the Fetch standard's bad ports above
// 1023): Chromium shows its ERR_UNSAFE_PORT page in place of the bridge's,
// so a web page test that drew one would fail for the port alone.
inline bool browsersRefusePort(int port) {
  static constexpr int kRefused[] = {1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000,
                                     6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  return std::find(std::begin(kRefused), std::end(kRefused), port) != std::end(kRefused);
}

inline int freeLoopbackPort() {
  int ephemeral = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); !(range >> ephemeral)) ephemeral = 32768;
  const int low = ephemeral > 11024 ? 10000 : 1024;
  const int span = ephemeral - low;
  if (span <= 0) return 0;
  // Processes started one after another have pids close together: 64 ports
  // apart keeps their runs from overlapping.
  static std::atomic<long> next{static_cast<long>(::getpid()) * 64};
  for (int tried = 0; tried < span; ++tried) {
    const int port = low + static_cast<int>(next++ % span);
    if (browsersRefusePort(port)) continue;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// A system bus address where no bus is.
inline std::string noBus() { return "unix:path=/nonexistent/orva-tests-have-no-system-bus"; }

inline std::string bridgeProgram() {
  if (const char* bin = std::getenv("ORVA_TEST_BIN")) {
    std::string p = std::string(bin) + "/orva-bridge";
    if (std::filesystem::exists(p)) return p;
  }
  return orva_test::inBin("orva-bridge");
}

// orva-bridge with the fake camera that a FakeCameraFolder drives.
inline std::string fakeCameraBridgeProgram() {
  if (const char* bin = std::getenv("ORVA_TEST_BIN")) {
    std::string p = std::string(bin) + "/orva-bridge-fakecam";
    if (std::filesystem::exists(p)) return p;
  }
  return orva_test::inBin("orva-bridge-fakecam");
}

// A program run as a child: its standard output and error collected as
// lines, stopped by a signal, killed when the test process dies.
class ChildProgram {
 public:
  // `argv[0]` is looked up on PATH; `env` holds "NAME=value" settings added
  // to the child's environment.
  explicit ChildProgram(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test killed by its time limit never runs the destructor; the
      // child must not outlive it and hold its ports and serial device.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(pipeFds[1], STDERR_FILENO);
      ::dup2(pipeFds[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    orva_test::WatchedPrograms::add(pid_);
    reader_ = std::thread([this, fd = pipeFds[0]] {
      char buf[4096];
      std::string partial;
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
          lines_.push_back(partial.substr(0, nl));
          partial.erase(0, nl + 1);
        }
        changed_.notify_all();
      }
      int status = 0;
      ::waitpid(pid_, &status, 0);
      orva_test::WatchedPrograms::remove(pid_);
      std::lock_guard lock(mutex_);
      if (!partial.empty()) lines_.push_back(partial);
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      changed_.notify_all();
      ::close(fd);
    });
  }
  ~ChildProgram() {
    if (!exited()) ::kill(pid_, SIGKILL);
    if (reader_.joinable()) reader_.join();
  }

  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // The exit status once the program ended; none once nothing has moved
  // for `limit` (see progress_wait.h).
  std::optional<int> waitExit(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    waitWhileMoving(lock, limit, [&] { return exit_.has_value(); });
    return exit_;
  }
  bool exited() {
    std::lock_guard lock(mutex_);
    return exit_.has_value();
  }
  // Whether the program wrote a line holding `part`; false once it ended
  // without, or once it has written nothing and nothing has moved for
  // `limit` (a program that starts slowly on a busy machine is waited for).
  bool waitLog(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return waitWhileMoving(lock, limit, [&] { return hasLocked(part) || exit_.has_value(); }) && hasLocked(part);
  }
  // The same, for a line after the first `from` lines.
  bool waitLogAfter(size_t from, const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return waitWhileMoving(lock, limit, [&] { return hasLocked(part, from) || exit_.has_value(); }) &&
           hasLocked(part, from);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(const std::string& part) {
    std::lock_guard lock(mutex_);
    return hasLocked(part);
  }

 private:
  // Waits on the lines while the program writes or anything moves.
  template <class Done>
  bool waitWhileMoving(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Done done) {
    orva_test::Stillness watch(limit);
    while (!done()) {
      if (!watch.moving(static_cast<std::int64_t>(lines_.size()))) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
  }
  bool hasLocked(const std::string& part, size_t from = 0) {
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].find(part) != std::string::npos) return true;
    return false;
  }
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> exit_;
};

// The real orva-bridge program; `wrapper` runs before it (a command that
// enters a network namespace, say). `program` replaces orva-bridge (with
// orva-bridge-fakecam, say).
class BridgeProcess : public ChildProgram {
 public:
  BridgeProcess(std::vector<std::string> args, int speedup = 20, std::vector<std::string> wrapper = {},
                std::vector<std::string> env = {}, std::string program = {})
      : ChildProgram(command(std::move(args), std::move(wrapper), std::move(program)),
                     withSpeedup(std::move(env), speedup)) {}

 private:
  static std::vector<std::string> command(std::vector<std::string> args, std::vector<std::string> wrapper,
                                          std::string program) {
    wrapper.push_back(program.empty() ? bridgeProgram() : program);
    wrapper.insert(wrapper.end(), args.begin(), args.end());
    return wrapper;
  }
  static std::vector<std::string> withSpeedup(std::vector<std::string> env, int speedup) {
    env.push_back("ORVA_BRIDGE_TEST_SPEEDUP=" + std::to_string(speedup));
    // A bridge announces itself through the system bus's avahi-daemon; a
    // test's bridge must never do that on this computer's real network, only
    // on a private bus the test made itself.
    bool ownBus = std::any_of(env.begin(), env.end(),
                              [](const std::string& e) { return e.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) == 0; });
    if (!ownBus) env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + noBus());
    return env;
  }
};
