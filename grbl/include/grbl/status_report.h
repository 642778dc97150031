#pragma once
// The pieces of a status report, "<State|Name:value|...>", and the numbers
// in it. Pure functions over text.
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

}  // namespace grbl
