#pragma once
// Finding the laser: every candidate port at every candidate rate until one
// prints a GRBL banner, for the whole life of the program.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "log.h"
#include "machine.h"
#include "one_shot.h"
#include "port_list.h"
#include "serial_port.h"

namespace bridge {

struct SearchTiming {
  using ms = std::chrono::milliseconds;
  ms firstBanner{2500};
  ms secondBanner{2000};
  ms retry{3000};
};

class LaserSearch {
 public:
  static const std::vector<int>& knownRates();

  // Held around each attempt to open a port and read its banner, so the
  // search and the set-up port test never hold ports open at the same time.
  static std::mutex& serialLock();

  // Opens the port and waits for a banner, sending a soft reset when none
  // comes by itself. Returns nullptr with `error` set on failure ("no GRBL
  // banner" when the port opened but nothing answered).
  static std::shared_ptr<SerialPort> openGrbl(const std::string& name, int64_t baud, std::string& banner,
                                              std::string& error, const SearchTiming& timing = {});

  // The first line that starts with "grbl " (any case), trimmed.
  static bool waitBanner(SerialPort& port, std::chrono::milliseconds limit, std::string& banner);

  struct Found {
    std::shared_ptr<SerialPort> port;
    std::string name;
    int baud = 0;
    std::string banner;
    std::string error;
  };
  static Found find(const Config& settings, const PortLister& lister, const SearchTiming& timing = {});

  // The search loop; returns only once `quit` is raised.
  static void run(Machine& machine, const std::function<Config()>& settings, const OneShot& quit, const LogFn& log,
                  const PortLister& lister = listPorts, const SearchTiming& timing = {});
};

}  // namespace bridge
