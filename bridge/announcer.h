#pragma once
// The LAN announcement as the start-up code drives it. The multicast DNS
// announcer fills this in; without one nothing is announced.
#include <functional>
#include <memory>
#include <string>

#include "config.h"

namespace bridge {

class Announcer {
 public:
  virtual ~Announcer() = default;
  // Ends the announcer's loop and waits for it.
  virtual void stop() = 0;
  // Withdraws the registration, waiting at most 2 s.
  virtual void shutdown() = 0;
  // The host name it announces, without ".local".
  virtual std::string host() const = 0;
};

// Starts announcing the web port with the given settings; `rawPort` tells
// the raw port while it is open (0 when it isn't). May return nullptr.
using AnnouncerStarter =
    std::function<std::unique_ptr<Announcer>(int port, const Config& settings, const std::function<int()>& rawPort)>;

}  // namespace bridge
