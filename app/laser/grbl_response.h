#pragma once
// What a GRBL 1.1 controller says back, one received line at a time, as typed
// values. Pure functions over text: nothing here keeps state or fails.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "grbl/status_report.h"

// A point in machine millimetres.
struct Position {
  double x = 0, y = 0, z = 0;

  static std::optional<Position> parse(std::string_view text);
  static Position of(const grbl::Axes& a) { return {a[0], a[1], a[2]}; }
  grbl::Axes axes() const { return {x, y, z}; }
  std::string toString() const;
  friend Position operator+(const Position& a, const Position& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Position operator-(const Position& a, const Position& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend bool operator==(const Position&, const Position&) = default;
};

// Screens switch on the index, so the order is fixed.
enum class MachineStateKind { idle, run, jog, alarm, check, home, sleep, hold, door, unknown };

const char* machineStateKindName(MachineStateKind kind);

struct MachineState {
  MachineStateKind kind = MachineStateKind::unknown;
  int code = 0;     // sub-state; meaningful for hold and door only
  std::string raw;  // the whole text, kept only for unknown

  static MachineState parse(std::string_view text);
  static MachineState hold(int code) { return {MachineStateKind::hold, code, {}}; }
  static MachineState door(int code) { return {MachineStateKind::door, code, {}}; }
  static MachineState of(MachineStateKind kind) { return {kind, 0, {}}; }
  std::string toString() const;
  friend bool operator==(const MachineState& a, const MachineState& b);
};

// Feed, rapid and spindle overrides in percent, in the order GRBL sends them.
struct Overrides {
  int feed = 100, rapid = 100, spindle = 100;
  friend bool operator==(const Overrides&, const Overrides&) = default;
};

struct GrblStatus {
  MachineState state;
  std::optional<Position> machinePosition, workPosition, workOffset;
  std::optional<double> feed, spindle;
  std::optional<int> plannerBlocks, rxBytes;  // free planner blocks, free receive-buffer bytes
  std::optional<Overrides> overrides;
  std::optional<std::string> pins;

  // None unless the text is a bracketed report "<...>".
  static std::optional<GrblStatus> parse(std::string_view text);
  friend bool operator==(const GrblStatus&, const GrblStatus&) = default;
};

struct GrblOk {
  friend bool operator==(const GrblOk&, const GrblOk&) = default;
};
struct GrblErrorResponse {
  int code = 0;
  friend bool operator==(const GrblErrorResponse&, const GrblErrorResponse&) = default;
};
struct GrblAlarm {
  int code = 0;
  friend bool operator==(const GrblAlarm&, const GrblAlarm&) = default;
};
struct GrblStatusReport {
  GrblStatus status;
  friend bool operator==(const GrblStatusReport&, const GrblStatusReport&) = default;
};
struct GrblWelcome {
  std::string line;
  friend bool operator==(const GrblWelcome&, const GrblWelcome&) = default;
};
struct GrblMessage {
  std::string text;
  friend bool operator==(const GrblMessage&, const GrblMessage&) = default;
};
struct GrblFeedback {
  std::string text;
  friend bool operator==(const GrblFeedback&, const GrblFeedback&) = default;
};
struct GrblSetting {
  int number = 0;
  std::string value;
  friend bool operator==(const GrblSetting&, const GrblSetting&) = default;
};
struct GrblOther {
  std::string line;
  friend bool operator==(const GrblOther&, const GrblOther&) = default;
};

struct GrblResponse {
  std::variant<GrblOk, GrblErrorResponse, GrblAlarm, GrblStatusReport, GrblWelcome, GrblMessage, GrblFeedback,
               GrblSetting, GrblOther>
      value;

  // The line has already been trimmed by the line splitter.
  static GrblResponse parse(std::string_view line);

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const GrblResponse&, const GrblResponse&) = default;
};
