#pragma once
// Stateless GRBL routines of the bridge: texts for error and alarm codes,
// cleaning of G-code lines, preparing an uploaded job, status reports.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

using CodeTexts = std::map<int, std::string>;
const CodeTexts& grblErrorTexts();
const CodeTexts& grblAlarmTexts();

// The table's text for the code, else "code " and the code.
std::string describe(const CodeTexts& table, int code);

// One G-code line ready to send: comments, blanks, tabs and carriage returns
// dropped, ";" ends it, upper-cased; a lone "%" becomes empty.
std::string cleanLine(std::string_view line);

// GRBL refuses longer lines.
constexpr size_t kMaxLineBytes = 79;

struct PreparedJob {
  std::vector<std::string> lines;
  std::string error;  // empty on success
};
PreparedJob prepareJob(std::string_view text);

// Comma-separated decimal numbers; pieces that do not parse, and values that
// are not finite, are skipped.
std::vector<double> parseNums(std::string_view text);

struct Status {
  std::string state;
  std::array<double, 3> mpos{};
  std::array<double, 3> wpos{};
  double feed = 0;
  double power = 0;
  bool operator==(const Status&) const = default;
};

using Wco = std::array<double, 3>;

// Parses "<State|MPos:..|...>" with the work offset kept between reports.
// Returns false (and leaves `status` and `wco` alone) when it isn't one.
bool parseStatus(std::string_view line, Wco& wco, Status& status);

}  // namespace bridge
