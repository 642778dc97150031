/*
 * Turns one received line into a typed value. GrblResponse::parse picks the alternative from the
 * kind that grbl::classifyReply reports; a status report goes on to GrblStatus::parse, which uses
 * MachineState::parse for its first field and reads the others by name. Unreadable input is not
 * raised as an error: a value becomes empty, a code becomes 0, and a line that fits nothing is
 * kept whole in GrblOther.
 */
#include "laser/grbl_response.h"

#include <cstdio>
#include <vector>

#include "grbl/reply_line.h"
#include "grbl/status_report.h"

namespace {
using grbl::parseInteger;
using grbl::parseReal;

// Empty pieces are dropped, so "a,,b" gives "a" and "b" and later items move up a place. The
// pieces are views into the input and must not outlive it.
std::vector<std::string_view> splitNonEmpty(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) at = s.size();
    if (at > start) parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

std::string number(double v) {
  char buf[32];
  // Six significant digits, so 1234.5678 reads "1234.57"; the text is for reading, not for getting
  // the exact value back.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::optional<Position> Position::parse(std::string_view text) {
  const std::vector<double> numbers = grbl::parseNumbers(text);
  if (numbers.size() < 2) return std::nullopt;
  // A missing third number gives z 0, and numbers beyond the third are ignored.
  return Position{numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0.0};
}

std::string Position::toString() const { return "Position(" + number(x) + ", " + number(y) + ", " + number(z) + ")"; }

const char* machineStateKindName(MachineStateKind kind) {
  // Indexed by the enum's value, so the names must stay in the order of MachineStateKind.
  static const char* const names[] = {"idle", "run",   "jog",  "alarm", "check",
                                      "home", "sleep", "hold", "door",  "unknown"};
  return names[static_cast<int>(kind)];
}

MachineState MachineState::parse(std::string_view text) {
  auto parts = splitNonEmpty(text, ':');
  std::string_view word = parts.empty() ? std::string_view() : parts[0];
  int code = 0;
  if (parts.size() >= 2) {
    // The rest joined again, so "Hold:1:2" reads "1:2" and gives 0.
    std::string rest;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (i > 1) rest += ':';
      rest += parts[i];
    }
    // "Door:2" gives 2; a missing or unreadable sub-state gives 0. Only hold and door keep the
    // code, so "Run:3" is plain run.
    code = parseInteger(rest).value_or(0);
  }
  static const std::pair<std::string_view, MachineStateKind> words[] = {
      {"Idle", MachineStateKind::idle},   {"Run", MachineStateKind::run},     {"Jog", MachineStateKind::jog},
      {"Alarm", MachineStateKind::alarm}, {"Check", MachineStateKind::check}, {"Home", MachineStateKind::home},
      {"Sleep", MachineStateKind::sleep}};
  for (const auto& [w, kind] : words)
    if (word == w) return of(kind);
  if (word == "Hold") return hold(code);
  if (word == "Door") return door(code);
  // Words are matched exactly, including case; an unmatched one keeps its full text, sub-state
  // included.
  return {MachineStateKind::unknown, 0, std::string(text)};
}

std::string MachineState::toString() const {
  if (kind == MachineStateKind::hold || kind == MachineStateKind::door)
    return std::string(machineStateKindName(kind)) + "(" + std::to_string(code) + ")";
  if (kind == MachineStateKind::unknown) return "unknown(" + raw + ")";
  return machineStateKindName(kind);
}

// Compares only what counts for the kind: the code for hold and door, the raw text for unknown.
// Two idle states are equal whatever their other fields hold.
bool operator==(const MachineState& a, const MachineState& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == MachineStateKind::hold || a.kind == MachineStateKind::door) return a.code == b.code;
  if (a.kind == MachineStateKind::unknown) return a.raw == b.raw;
  return true;
}

std::optional<GrblStatus> GrblStatus::parse(std::string_view text) {
  const auto fields = grbl::statusReportFields(text);
  if (!fields) return std::nullopt;
  std::vector<std::string_view> parts;
  for (auto field : *fields)
    if (!field.empty()) parts.push_back(field);
  // The first field that is not empty is taken as the state, so a report without one is no status
  // at all.
  if (parts.empty()) return std::nullopt;
  GrblStatus s;
  s.state = MachineState::parse(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto field = grbl::splitStatusField(parts[i]);
    if (!field) continue;
    const auto [name, value] = *field;
    const auto items = splitNonEmpty(value, ',');
    if (name == grbl::kMachinePosition) s.machinePosition = Position::parse(value);
    else if (name == grbl::kWorkPosition) s.workPosition = Position::parse(value);
    else if (name == grbl::kWorkOffset) s.workOffset = Position::parse(value);
    else if (name == grbl::kFeed) s.feed = parseReal(value);
    else if (name == grbl::kFeedAndSpeed) {
      // A value of "500,0" sets feed 500 and spindle 0; with "500" alone the spindle stays empty.
      s.feed = items.empty() ? std::nullopt : parseReal(items[0]);
      s.spindle = items.size() >= 2 ? parseReal(items[1]) : std::nullopt;
    } else if (name == grbl::kBuffer) {
      s.plannerBlocks = items.empty() ? std::nullopt : parseInteger(items[0]);
      s.rxBytes = items.size() >= 2 ? parseInteger(items[1]) : std::nullopt;
    } else if (name == grbl::kOverrides) {
      std::vector<int> v;
      for (auto item : items)
        if (auto n = parseInteger(item)) v.push_back(*n);
      // Items that are not whole numbers were dropped above, so "100,100,x" leaves two and the
      // overrides stay empty rather than half filled.
      if (v.size() == 3) s.overrides = Overrides{v[0], v[1], v[2]};
    } else if (name == grbl::kPins) s.pins = std::string(value);
  }
  return s;
}

GrblResponse GrblResponse::parse(std::string_view line) {
  const grbl::ReplyLine reply = grbl::classifyReply(line);
  switch (reply.kind) {
    case grbl::ReplyKind::ok:
      return {GrblOk{}};
    case grbl::ReplyKind::error:
      return {GrblErrorResponse{reply.code.value_or(0)}};
    case grbl::ReplyKind::alarm:
      return {GrblAlarm{reply.code.value_or(0)}};
    case grbl::ReplyKind::statusReport:
      if (auto status = GrblStatus::parse(line)) return {GrblStatusReport{std::move(*status)}};
      // A report that could not be read falls through to GrblOther with its line.
      break;
    case grbl::ReplyKind::welcome:
      return {GrblWelcome{std::string(line)}};
    case grbl::ReplyKind::message:
      return {GrblMessage{std::string(reply.text)}};
    case grbl::ReplyKind::feedback:
      return {GrblFeedback{std::string(reply.text)}};
    case grbl::ReplyKind::setting:
      return {GrblSetting{reply.setting, std::string(reply.text)}};
    case grbl::ReplyKind::other:
      break;
  }
  return {GrblOther{std::string(line)}};
}
