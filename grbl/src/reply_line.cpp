/*
 * Sorts one controller line into its kind by testing markers in a fixed order, with other as the
 * fallback. The texts returned are views into the given line, so they are valid only as long as
 * its characters are.
 */
#include "grbl/reply_line.h"

#include "grbl/status_report.h"

namespace grbl {
namespace {
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "Grbl 1.1h ..." and the forks that spell it otherwise.
bool isWelcome(std::string_view line) {
  constexpr std::string_view word = "grbl ";
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}
}  // namespace

ReplyLine classifyReply(std::string_view line) {
  if (line == "ok") return {ReplyKind::ok, std::nullopt, line};
  // Both "error:" and "ALARM:" are six characters long. The text is kept even when it is not a
  // number, as in a worded error.
  if (startsWith(line, "error:")) return {ReplyKind::error, parseInteger(line.substr(6)), line.substr(6)};
  if (startsWith(line, "ALARM:")) return {ReplyKind::alarm, parseInteger(line.substr(6)), line.substr(6)};
  if (isStatusReport(line)) return {ReplyKind::statusReport, std::nullopt, line};
  if (isWelcome(line)) return {ReplyKind::welcome, std::nullopt, line};
  // Must come before the general bracket test, which would also match. The size check lets
  // "[MSG:]" through with an empty text.
  if (startsWith(line, "[MSG:") && endsWith(line, "]") && line.size() >= 6)
    return {ReplyKind::message, std::nullopt, line.substr(5, line.size() - 6)};
  // A lone "[" passes both tests here or a "]" neither, so two characters are required before both
  // are cut off.
  if (startsWith(line, "[") && endsWith(line, "]") && line.size() >= 2)
    return {ReplyKind::feedback, std::nullopt, line.substr(1, line.size() - 2)};
  if (startsWith(line, "$")) {
    const size_t eq = line.find('=');
    // "$30=1000" has its "=" at 3, so the two characters after "$" give setting 30 with text
    // "1000". "$=5" has no number and falls through to other.
    if (eq != std::string_view::npos && eq > 1)
      if (auto n = parseInteger(line.substr(1, eq - 1)))
        return {ReplyKind::setting, std::nullopt, line.substr(eq + 1), *n};
  }
  return {ReplyKind::other, std::nullopt, line};
}

}  // namespace grbl
