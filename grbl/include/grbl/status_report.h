#pragma once
// The pieces of a status report, "<State|Name:value|...>", and the numbers
// in it. Pure functions over text.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace grbl {

// The field names GRBL 1.1 reports.
constexpr std::string_view kMachinePosition = "MPos";
constexpr std::string_view kWorkPosition = "WPos";
constexpr std::string_view kWorkOffset = "WCO";
constexpr std::string_view kFeed = "F";
constexpr std::string_view kFeedAndSpeed = "FS";
constexpr std::string_view kBuffer = "Bf";
constexpr std::string_view kOverrides = "Ov";
constexpr std::string_view kPins = "Pn";

// An optional sign and decimal digits, nothing else.
std::optional<int> parseInteger(std::string_view text);
// A finite decimal number and nothing else: line noise such as "inf" or
// "1e999" must never become a position.
std::optional<double> parseReal(std::string_view text);
// Comma-separated numbers; pieces that are not one are skipped.
std::vector<double> parseNumbers(std::string_view text);

bool isStatusReport(std::string_view line);
// The text between the brackets split at "|", empty fields kept (the state
// first); none unless the line is a bracketed report.
std::optional<std::vector<std::string_view>> statusReportFields(std::string_view line);

struct StatusField {
  std::string_view name, value;
};
// "Name:value" split at its first colon; none without one.
std::optional<StatusField> splitStatusField(std::string_view field);

// A point in millimetres: x, y, z.
using Axes = std::array<double, 3>;

// Where a report says the head is. GRBL sends the machine position (MPos) or
// the work position (WPos), whichever $10 asks for, and the work offset
// (WCO) only now and then: the offset sent last holds until the next one.
struct ReportedPositions {
  std::optional<Axes> machine, work, offset;
};
struct Positions {
  Axes machine, work;
};
// Both positions: from the machine position when the report has one (work =
// machine - offset), else from the work position (machine = work + offset);
// none when it has neither. `offset` is the offset in force, taken from the
// report when it sends one.
std::optional<Positions> resolvePositions(const ReportedPositions& report, Axes& offset);

}  // namespace grbl
