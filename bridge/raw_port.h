#pragma once
// The raw GRBL port: plain TCP to the laser for other laser programs. The
// first client while the laser is free drives it byte for byte; later ones
// watch everything the laser sends and may only hold, reset or ask for
// status.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "log.h"
#include "machine.h"

namespace bridge {

struct RawTiming {
  using ms = std::chrono::milliseconds;
  // A controlling client that sends nothing for this long while the laser
  // is Idle gives up control to whoever sends next.
  ms controllerIdle{60000};
  // How long a client's first line may take to arrive whole before its
  // bytes go on unjudged.
  ms firstLine{1000};
};

// What a client's first bytes show it to be: a GRBL sender, a request of
// another protocol (HTTP of any version, a TLS handshake), or not yet known.
enum class Opening { Grbl, Foreign, Undecided };
Opening judgeOpening(std::string_view bytes);

class RawPort {
 public:
  // Clients beyond `maxClients` are turned away; each holds two threads.
  RawPort(Machine& machine, LogFn log, size_t maxClients = 16, RawTiming timing = {});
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
  const RawTiming timing_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<int> port_{0};
  std::mutex mutex_;
  size_t clients_ = 0;
};

// Opens the raw port for the rest of the program's life; returns the error,
// empty when it listens, and sets `openPort` to tell its port while it stays
// open (0 after).
std::string startRawPort(Machine& machine, const std::string& address, const LogFn& log, std::function<int()>& openPort,
                         RawTiming timing = {});

}  // namespace bridge
