#pragma once
// What a bridge says, as typed values read from its JSON replies. Every
// reader raises RecordError on a reply of the wrong shape; the client turns
// that into one sentence for the user.
#include <QDateTime>
#include <QSizeF>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json.h"

struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class BridgeJobState { running, paused, pausedOnError, completed, stopped, alarmed, interrupted, unknown };

BridgeJobState parseBridgeJobState(const std::string& text);
// Running, paused or held after an error: the job still owns the laser.
bool isActive(BridgeJobState state);
// The word screens show for a state ("Held after an error").
const char* bridgeJobStateWord(BridgeJobState state);

// The bridge's RFC 3339 times, kept to the millisecond; none when malformed.
std::optional<QDateTime> parseBridgeDate(const std::string& text);

struct BridgePort {
  std::string name;
  std::optional<std::string> chip, product;
  static BridgePort fromJson(const Json& j);
};

struct BridgeSetup {
  std::vector<BridgePort> ports;
  std::vector<std::string> addresses;
  static BridgeSetup fromJson(const Json& j);
};

struct BridgeInfo {
  std::string version, name;
  static BridgeInfo fromJson(const Json& j);
};

struct MachineInfo {
  std::optional<double> bedWidth, bedHeight, maxPower, maxRate, acceleration;
  std::optional<bool> laserMode, homing;
  static MachineInfo fromJson(const Json& j);
  std::optional<QSizeF> bedSize() const;
};

struct BridgeJob {
  std::string name;
  long long total = 0, done = 0;
  BridgeJobState state = BridgeJobState::unknown;
  std::optional<std::string> message;
  QDateTime startedAt;
  std::optional<QDateTime> endedAt;
  static BridgeJob fromJson(const Json& j);
  bool active() const { return isActive(state); }
};

struct BridgeLaserStatus {
  std::string state;
  std::vector<double> wpos;
  static BridgeLaserStatus fromJson(const Json& j);
  bool isAlarm() const { return state.rfind("Alarm", 0) == 0; }
  std::string label() const;
};

struct BridgeMachine {
  bool connected = false;
  std::optional<std::string> port;
  std::optional<long long> baud;
  std::optional<std::string> banner;
  std::optional<BridgeLaserStatus> status;
  std::string controller;
  std::optional<BridgeJob> job;
  long long watchers = 0;
  std::optional<MachineInfo> machine;
  // The bridge's word that the laser it is connected to has stopped
  // answering it; laserSilent() is where the screens read it.
  bool laserSilent = false;
  static BridgeMachine fromJson(const Json& j);
  bool isPassthroughBusy() const { return controller == "passthrough"; }
};

// Whether the bridge says its laser has stopped answering (a hung
// controller still looks connected, its last status unchanged).
bool laserSilent(const BridgeMachine& machine);

struct BridgeStatus {
  BridgeInfo bridge;
  BridgeMachine machine;
  static BridgeStatus fromJson(const Json& j);
};

struct BridgeCamera {
  bool available = false, running = false;
  std::optional<std::string> name, error;
  std::optional<long long> focus;
  static BridgeCamera fromJson(const Json& j);
};
