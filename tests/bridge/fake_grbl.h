#pragma once
// The fake GRBL controller (FakeGrblBrain) on the far end of a
// pseudo-terminal. The bridge opens the port by its path (a symbolic link
// that survives unplugging and plugging in again); the fake prints its banner
// when the port is opened, answers lines with GRBL's own answers or chosen
// ones, and records any overflow of the 127-byte receive buffer, which fails
// the test that checks overflowed().
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_grbl_brain.h"

// Opens a pseudo-terminal whose two ends close on exec; false when none
// could be had.
bool openTerminal(int& master, int& slave, std::string& name);

class FakeGrbl {
 public:
  struct Options {
    bool bannerOnOpen = true;
    std::string banner = "Grbl 1.1h ['$' for help]";
    // Bytes per second the link delivers to the controller (a UART at 8N1
    // carries baud / 10); 0 delivers each byte the moment it is written.
    int linkBytesPerSecond = 0;
    // Motion in real time: a planner that drains at the feed, holds that
    // decelerate, the laser's power in FS (see FakeGrblBrain::moves).
    bool moves = false;
  };

  FakeGrbl(const std::string& folder, Options options);
  explicit FakeGrbl(const std::string& folder) : FakeGrbl(folder, Options{}) {}
  ~FakeGrbl();

  const std::string& port() const { return link_; }

  // Faults.
  void unplug();
  void replug();
  void setSilent(bool silent);
  void sendAlarm(int code);
  void sendRaw(const std::string& text);
  void failLine(size_t lineNumber, const std::string& errorCode);  // 1-based over all lines
  void setState(const std::string& state);
  void setHomingFails(bool fails);
  void setJogShortfall(double mm);
  void setReply(const std::string& line, std::vector<std::string> replies);
  void setSettings(std::vector<std::string> settingLines);  // each "$n=value"
  void setSetting(int number, const std::string& value);
  // A firmware that hangs: it takes nothing in and answers nothing, status
  // queries included, until it is let go again.
  void setHung(bool hung);
  // A report still on its way when the host sends something else, as over
  // a slow serial line. The answer to the next "?" shows the state of the
  // moment it came, and it and everything the controller sends after it wait
  // on the link until the realtime byte `release` has arrived.
  void delayNextReportUntil(char release);
  // The answer to the next "?" (the state of the moment it came) comes only
  // after the answer to line `lineNumber` (1-based over all lines), with what
  // the controller sent meanwhile ahead of it: GRBL answers a "?" that comes
  // while it plans a line after that line's "ok", before the line set the
  // head moving.
  void delayNextReportPastLine(size_t lineNumber);
  // A report is held back now.
  bool reportDelayed() const;

  // Consumption: automatic (as fast as the link delivers) or by credits.
  void setAutoConsume(bool automatic);
  void allow(size_t lines);

  // Observation.
  bool overflowed() const;
  size_t buffered() const;
  std::vector<std::string> lines() const;
  size_t lineCount() const;
  std::string events() const;  // "!", "~", "R" (0x18), "J" (0x85) and "L" per line, in order
  size_t opens() const;
  std::string state() const;
  double laserPower() const;  // what the laser emits now, 0 when off
  double speed() const;       // mm/min
  size_t planned() const;     // blocks in the planner
  int resetsInMotion() const;
  int ignoredResumes() const;
  int statusQueries() const;
  // Waits until `pred` holds (checked after every event of the fake and at
  // least every few milliseconds); false once neither the fake's traffic nor
  // anything else has moved for `limit` (see progress_wait.h).
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void start();
  void stopThread();
  void run();
  void onOpenedLocked();
  void handleBytesLocked(const char* data, size_t n);
  // Takes bytes written by the bridge onto the simulated link; returns the
  // poll timeout until the next one arrives (-1: none in transit).
  void receive(const char* data, size_t n);
  int deliverDue();
  void consumeLocked();
  // Moves the moving machine's clock to now.
  void tickLocked();
  void sendLocked(const std::string& text);
  void releaseReportLocked();

  const std::string folder_;
  const std::string link_;
  Options options_;
  int master_ = -1;
  int slaveHold_ = -1;
  int inotify_ = -1;
  int wake_ = -1;
  std::string slave_;
  std::thread thread_;
  int slaveOpen_ = 0;
  // Bytes on the simulated link with the time each finishes arriving.
  std::deque<std::pair<std::chrono::steady_clock::time_point, char>> transit_;
  std::chrono::steady_clock::time_point linkFree_{};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  FakeGrblBrain brain_;
  bool silent_ = false;
  bool hung_ = false;
  std::chrono::steady_clock::time_point ticked_ = std::chrono::steady_clock::now();
  bool autoConsume_ = true;
  size_t credits_ = 0;
  std::string events_;
  size_t opens_ = 0;
  std::map<size_t, std::string> failures_;
  std::map<std::string, std::vector<std::string>> replies_;
  enum class Delay { None, Armed, Holding };
  Delay delay_ = Delay::None;
  char delayUntilByte_ = 0;
  size_t delayPastLine_ = 0;
  std::string heldReport_, heldAfter_;
};
