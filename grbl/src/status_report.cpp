/*
 * Splits status reports into fields and numbers, and derives the machine and work positions from
 * them. Field and name views point into the caller's text and must not outlive it.
 * resolvePositions keeps no state of its own: the caller holds the offset and passes the same one
 * for each report.
 */
#include "grbl/status_report.h"

#include <charconv>
#include <cmath>

namespace grbl {
namespace {
// std::from_chars accepts a minus sign but not a plus, so the plus is removed first.
std::string_view withoutPlus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

template <class F>
void forEachPiece(std::string_view text, char separator, F&& piece) {
  // Empty pieces are passed on too: "a||b" gives three pieces, and an empty text gives one empty
  // piece.
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    piece(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}
}  // namespace

std::optional<int> parseInteger(std::string_view text) {
  const std::string_view s = withoutPlus(text);
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing characters, as in "12mm"; ec covers text without digits and
  // values that do not fit an int.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseReal(std::string_view text) {
  const std::string_view s = withoutPlus(text);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reads "inf" and "nan" without an error, so finiteness needs its own test.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<double> parseNumbers(std::string_view text) {
  std::vector<double> numbers;
  forEachPiece(text, ',', [&](std::string_view piece) {
    // A skipped piece leaves no gap: "1,x,3" gives two numbers, with 3 in second place.
    if (auto v = parseReal(piece)) numbers.push_back(*v);
  });
  return numbers;
}

bool isStatusReport(std::string_view line) { return line.size() >= 2 && line.front() == '<' && line.back() == '>'; }

std::optional<std::vector<std::string_view>> statusReportFields(std::string_view line) {
  if (!isStatusReport(line)) return std::nullopt;
  std::vector<std::string_view> fields;
  forEachPiece(line.substr(1, line.size() - 2), '|', [&](std::string_view field) { fields.push_back(field); });
  return fields;
}

std::optional<StatusField> splitStatusField(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return StatusField{field.substr(0, colon), field.substr(colon + 1)};
}

std::optional<Positions> resolvePositions(const ReportedPositions& report, Axes& offset) {
  // Stored before the positions are looked at, so the offset is updated even when the result is
  // none.
  if (report.offset) offset = *report.offset;
  Positions at{};
  if (report.machine) {
    at.machine = *report.machine;
    // With machine x at 10 and an offset of 4, work x is 6; the branch below adds the 4 back.
    for (size_t i = 0; i < 3; ++i) at.work[i] = at.machine[i] - offset[i];
  } else if (report.work) {
    at.work = *report.work;
    for (size_t i = 0; i < 3; ++i) at.machine[i] = at.work[i] + offset[i];
  } else {
    return std::nullopt;
  }
  return at;
}

}  // namespace grbl
