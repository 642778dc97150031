#pragma once
// The raw GRBL port: plain TCP to the laser for other laser programs. The
// first client while the laser is free drives it byte for byte; later ones
// watch everything the laser sends and may only hold, reset or ask for
// status.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "log.h"
#include "machine.h"

namespace bridge {

class RawPort {
 public:
  // Clients beyond `maxClients` are turned away; each holds two threads.
  RawPort(Machine& machine, LogFn log, size_t maxClients = 16);
  ~RawPort();
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  // Returns the error text, empty when it listens.
  std::string listen(const std::string& address);
  // The port it listens on; 0 once accepting has ended.
  int port() const { return port_.load(); }

  // Accepts clients, each served on threads of its own, until accepting
  // fails for good or stop() is called.
  void serve();
  void stop();

 private:
  void serveClient(int fd);
  void leave();

  Machine& machine_;
  const LogFn log_;
  const size_t maxClients_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<int> port_{0};
  std::mutex mutex_;
  size_t clients_ = 0;
};

// Opens the raw port for the rest of the program's life; returns the error,
// empty when it listens, and sets `openPort` to tell its port while it stays
// open (0 after).
std::string startRawPort(Machine& machine, const std::string& address, const LogFn& log,
                         std::function<int()>& openPort);

}  // namespace bridge
