#pragma once
// What one line from the controller is, by GRBL 1.1's own markers. The line
// has been trimmed by the line splitter.
#include <optional>
#include <string_view>

namespace grbl {

enum class ReplyKind { ok, error, alarm, statusReport, welcome, message, feedback, setting, other };

struct ReplyLine {
  ReplyKind kind = ReplyKind::other;
  // error, alarm: the number; none when what follows the colon is not one.
  std::optional<int> code;
  // error, alarm: the text after the colon; message, feedback: the text in
  // the brackets; setting: its value; otherwise the whole line.
  std::string_view text;
  int setting = 0;  // the setting's number
};

ReplyLine classifyReply(std::string_view line);

}  // namespace grbl
