#pragma once
// The real orva-bridge program as a child process: its settings file in a
// temporary folder, its log lines collected from standard error, stopped by
// a signal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline std::string bridgeProgram() {
  if (const char* bin = std::getenv("ORVA_TEST_BIN")) {
    std::string p = std::string(bin) + "/orva-bridge";
    if (std::filesystem::exists(p)) return p;
  }
  return ORVA_BRIDGE_BIN;
}

class BridgeProcess {
 public:
  // `program` runs instead of the bridge when given (another real peer).
  BridgeProcess(std::vector<std::string> args, int speedup = 20, std::string program = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    if (program.empty()) program = bridgeProgram();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test killed by its time limit never runs the destructor; the
      // bridge must not outlive it and hold its ports and serial device.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(pipeFds[1], STDERR_FILENO);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::string speed = std::to_string(speedup);
      ::setenv("ORVA_BRIDGE_TEST_SPEEDUP", speed.c_str(), 1);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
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
      std::lock_guard lock(mutex_);
      if (!partial.empty()) lines_.push_back(partial);
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      changed_.notify_all();
      ::close(fd);
    });
  }
  ~BridgeProcess() {
    if (!exited()) ::kill(pid_, SIGKILL);
    if (reader_.joinable()) reader_.join();
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status once the program ended, waiting up to `limit`.
  std::optional<int> waitExit(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return exit_.has_value(); });
    return exit_;
  }
  bool exited() {
    std::lock_guard lock(mutex_);
    return exit_.has_value();
  }
  bool waitLog(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
      return exit_.has_value();
    }) && hasLocked(part);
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
  bool hasLocked(const std::string& part) {
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> exit_;
};
