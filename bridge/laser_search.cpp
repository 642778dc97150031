/*
 * Finds a GRBL controller by opening serial ports at candidate rates and listening for its banner
 * line. The endless loop asks for fresh settings on each round and makes one pass over ports and
 * rates; each attempt listens once, then resets the controller and listens again. A port that
 * answers is handed to the machine on the same thread, and the search resumes when that call
 * returns. A process-wide lock is held during each attempt and released in between.
 */
#include "laser_search.h"

#include <algorithm>
#include <cctype>

namespace bridge {
namespace {

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Also serves as a marker: find compares errors with this text to tell a silent port from one that
// didn't open.
constexpr const char* kNoBanner = "no GRBL banner";

bool isBanner(const std::string& text) {
  if (text.size() < 5) return false;
  std::string head = text.substr(0, 5);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The space is part of the match: "Grbl 1.1h" passes, "grblHAL 1.1" doesn't.
  return head == "grbl ";
}

}  // namespace

const std::vector<int>& LaserSearch::knownRates() {
  // Tried in this order on each port, so the position of a rate decides how long its controller
  // waits to be found.
  static const std::vector<int> rates = {115200, 250000, 230400, 57600, 9600};
  return rates;
}

std::mutex& LaserSearch::serialLock() {
  static std::mutex lock;
  return lock;
}

bool LaserSearch::waitBanner(SerialPort& port, std::chrono::milliseconds limit, std::string& banner) {
  // Fixed once for the whole wait, so incoming data that isn't a banner doesn't move the deadline.
  auto deadline = SerialPort::Clock::now() + limit;
  std::string line;
  char buffer[4096];
  for (;;) {
    SerialPort::ReadResult r = port.read(buffer, sizeof buffer, deadline);
    // A timeout and a failed read end the wait alike; what has arrived so far is still checked
    // below.
    if (r.status != SerialPort::ReadStatus::Data) break;
    for (size_t i = 0; i < r.count; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      std::string t = trimmed(line);
      line.clear();
      if (isBanner(t)) {
        banner = t;
        return true;
      }
    }
  }
  // A banner whose line feed hasn't arrived yet still counts.
  std::string t = trimmed(line);
  if (isBanner(t)) {
    banner = t;
    return true;
  }
  return false;
}

std::shared_ptr<SerialPort> LaserSearch::openGrbl(const std::string& name, int64_t baud, std::string& banner,
                                                  std::string& error, const SearchTiming& timing) {
  std::shared_ptr<SerialPort> port = SerialPort::open(name, baud, error);
  if (!port) return nullptr;
  if (waitBanner(*port, timing.firstBanner, banner)) return port;
  // A controller that was already running may have printed its banner before the port was opened.
  // Byte 0x18 is GRBL's soft reset, after which it prints the banner again.
  if (port->write(std::string(1, '\x18')) && waitBanner(*port, timing.secondBanner, banner)) return port;
  error = kNoBanner;
  return nullptr;
}

LaserSearch::Found LaserSearch::find(const Config& settings, const PortLister& lister, const SearchTiming& timing) {
  std::vector<std::string> names;
  if (!settings.serialPort.empty()) {
    names.push_back(settings.serialPort);
  } else {
    for (const PortInfo& p : lister()) names.push_back(p.name);
  }
  // The settings file's rate whole: cut to an int, a huge one would read as
  // another (2^40 as 0).
  std::vector<int64_t> rates;
  // A rate of 0 in the settings means that all known rates are tried.
  if (settings.baud != 0) rates.push_back(settings.baud);
  else rates.assign(knownRates().begin(), knownRates().end());
  Found found;
  // Ports that never opened, with the system's reason: "no controller
  // answered" alone would hide a missing device or a wrong permission.
  std::vector<std::string> openErrors;
  for (const std::string& name : names) {
    bool opened = false;
    std::string firstError;
    for (int64_t rate : rates) {
      std::string banner, error;
      std::shared_ptr<SerialPort> port;
      {
        // Locked per attempt rather than for the whole pass, so another user of the lock can get a
        // turn between two rates.
        std::lock_guard lock(serialLock());
        port = openGrbl(name, rate, banner, error, timing);
      }
      if (port) {
        found.port = std::move(port);
        found.name = name;
        found.baud = static_cast<int>(rate);
        found.banner = banner;
        return found;
      }
      // One silent attempt proves that the port can be opened, so errors at its other rates are
      // then left out of the report. Otherwise the first error stands for the port.
      if (error == kNoBanner) opened = true;
      else if (firstError.empty()) firstError = error;
    }
    if (!opened && !firstError.empty()) openErrors.push_back(firstError);
  }
  if (names.empty()) {
    found.error = "no USB serial ports found";
  } else {
    found.error = "no GRBL controller answered on ";
    for (size_t i = 0; i < names.size(); ++i) found.error += (i ? ", " : "") + names[i];
    // With two failed ports the text ends in " (first reason; second reason)".
    for (size_t i = 0; i < openErrors.size(); ++i) found.error += (i ? "; " : " (") + openErrors[i];
    if (!openErrors.empty()) found.error += ")";
  }
  return found;
}

void LaserSearch::run(Machine& machine, const std::function<Config()>& settings, const OneShot& quit, const LogFn& log,
                      const PortLister& lister, const SearchTiming& timing) {
  std::string lastLogged;
  while (!quit.raised()) {
    Found found = find(settings(), lister, timing);
    if (!found.port) {
      // An unchanged error is logged once, not again on every retry.
      if (found.error != lastLogged) {
        log("waiting for the laser: " + plain(found.error));
        lastLogged = found.error;
      }
      if (quit.waitFor(timing.retry)) return;
      continue;
    }
    // The port is closed as soon as attach returns, so attach must not return while the port is
    // still needed.
    machine.attach(found.port, found.name, found.baud, found.banner);
    found.port->close();
    // After a connection, even the same error as before is news and gets logged again.
    lastLogged.clear();
  }
}

}  // namespace bridge
