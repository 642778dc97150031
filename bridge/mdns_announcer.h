#pragma once
// The LAN announcement through avahi-daemon: one instance of "_orva._tcp"
// named after the bridge, on its own host name with the LAN addresses. It is
// registered again when the addresses or the raw port change. A registration
// waits for an avahi-daemon that isn't running yet and follows one that
// restarts; one the daemon refused is tried again on the next tick.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "announcer.h"
#include "log.h"

namespace bridge {

// The instance name for `name`: at most 63 bytes, cut between characters.
std::string instanceName(const std::string& name);

// The text records: the version, and the raw port while it is open.
std::vector<std::string> textRecords(int rawPort);

// What one look at the LAN addresses does: whether the registration is made
// anew, and whether "no network address yet" is said. `lastIps` and
// `lastRaw` are what the previous look saw ("" and 0 at start), `ips` the
// addresses joined by ",", and `failed` that the registration was lost or
// could not be made.
struct AnnounceStep {
  bool renew = false;
  bool sayNoAddress = false;
};
AnnounceStep announceStep(const std::string& lastIps, int lastRaw, const std::string& ips, int raw, bool failed);

std::unique_ptr<Announcer> startMdnsAnnouncer(int port, const Config& settings, const std::function<int()>& rawPort,
                                              const LogFn& log,
                                              std::chrono::milliseconds tick = std::chrono::seconds(30));

}  // namespace bridge
