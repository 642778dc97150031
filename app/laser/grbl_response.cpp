#include "laser/grbl_response.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
// An optional sign and decimal digits, nothing else.
std::optional<int> readInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A finite decimal number and nothing else.
std::optional<double> readReal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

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

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::optional<Position> Position::parse(std::string_view text) {
  std::vector<double> numbers;
  for (auto item : splitNonEmpty(text, ','))
    if (auto v = readReal(item)) numbers.push_back(*v);
  if (numbers.size() < 2) return std::nullopt;
  return Position{numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0.0};
}

std::string Position::toString() const { return "Position(" + number(x) + ", " + number(y) + ", " + number(z) + ")"; }

const char* machineStateKindName(MachineStateKind kind) {
  static const char* const names[] = {"idle", "run", "jog", "alarm", "check", "home", "sleep", "hold", "door", "unknown"};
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
    code = readInt(rest).value_or(0);
  }
  static const std::pair<std::string_view, MachineStateKind> words[] = {
      {"Idle", MachineStateKind::idle},   {"Run", MachineStateKind::run},     {"Jog", MachineStateKind::jog},
      {"Alarm", MachineStateKind::alarm}, {"Check", MachineStateKind::check}, {"Home", MachineStateKind::home},
      {"Sleep", MachineStateKind::sleep}};
  for (const auto& [w, kind] : words)
    if (word == w) return of(kind);
  if (word == "Hold") return hold(code);
  if (word == "Door") return door(code);
  return {MachineStateKind::unknown, 0, std::string(text)};
}

std::string MachineState::toString() const {
  if (kind == MachineStateKind::hold || kind == MachineStateKind::door)
    return std::string(machineStateKindName(kind)) + "(" + std::to_string(code) + ")";
  if (kind == MachineStateKind::unknown) return "unknown(" + raw + ")";
  return machineStateKindName(kind);
}

bool operator==(const MachineState& a, const MachineState& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == MachineStateKind::hold || a.kind == MachineStateKind::door) return a.code == b.code;
  if (a.kind == MachineStateKind::unknown) return a.raw == b.raw;
  return true;
}

std::optional<GrblStatus> GrblStatus::parse(std::string_view text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
  auto parts = splitNonEmpty(text.substr(1, text.size() - 2), '|');
  if (parts.empty()) return std::nullopt;
  GrblStatus s;
  s.state = MachineState::parse(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto colon = parts[i].find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = parts[i].substr(0, colon);
    const auto value = parts[i].substr(colon + 1);
    const auto items = splitNonEmpty(value, ',');
    if (name == "MPos") s.machinePosition = Position::parse(value);
    else if (name == "WPos") s.workPosition = Position::parse(value);
    else if (name == "WCO") s.workOffset = Position::parse(value);
    else if (name == "F") s.feed = readReal(value);
    else if (name == "FS") {
      s.feed = items.empty() ? std::nullopt : readReal(items[0]);
      s.spindle = items.size() >= 2 ? readReal(items[1]) : std::nullopt;
    } else if (name == "Bf") {
      s.plannerBlocks = items.empty() ? std::nullopt : readInt(items[0]);
      s.rxBytes = items.size() >= 2 ? readInt(items[1]) : std::nullopt;
    } else if (name == "Ov") {
      std::vector<int> v;
      for (auto item : items)
        if (auto n = readInt(item)) v.push_back(*n);
      if (v.size() == 3) s.overrides = Overrides{v[0], v[1], v[2]};
    } else if (name == "Pn") s.pins = std::string(value);
  }
  return s;
}

GrblResponse GrblResponse::parse(std::string_view line) {
  if (line == "ok") return {GrblOk{}};
  if (startsWith(line, "error:")) return {GrblErrorResponse{readInt(line.substr(6)).value_or(0)}};
  if (startsWith(line, "ALARM:")) return {GrblAlarm{readInt(line.substr(6)).value_or(0)}};
  if (auto status = GrblStatus::parse(line)) return {GrblStatusReport{std::move(*status)}};
  std::string lower(line.substr(0, 5));
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "grbl ") return {GrblWelcome{std::string(line)}};
  if (startsWith(line, "[MSG:") && endsWith(line, "]") && line.size() >= 6)
    return {GrblMessage{std::string(line.substr(5, line.size() - 6))}};
  if (startsWith(line, "[") && endsWith(line, "]") && line.size() >= 2)
    return {GrblFeedback{std::string(line.substr(1, line.size() - 2))}};
  if (startsWith(line, "$")) {
    const auto eq = line.find('=');
    if (eq != std::string_view::npos && eq > 1)
      if (auto n = readInt(line.substr(1, eq - 1))) return {GrblSetting{*n, std::string(line.substr(eq + 1))}};
  }
  return {GrblOther{std::string(line)}};
}
