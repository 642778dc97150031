#include "grbl/line_splitter.h"

namespace grbl {
namespace {
constexpr unsigned char kTelnetCommand = 0xFF;  // IAC, then a verb and an option
}  // namespace

bool LineSplitter::take(unsigned char c) {
  if (bytes_ == Bytes::printableAscii) {
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    if (c == kTelnetCommand) {
      skip_ = 2;
      return false;
    }
  }
  if (c == '\n') return true;
  // On a network link carriage returns, control bytes and anything outside
  // ASCII vanish; on a serial one only the carriage return does.
  const bool kept = bytes_ == Bytes::all ? c != '\r' : c >= 0x20 && c <= 0x7E;
  if (kept && buffer_.size() < maxLineLength) buffer_.push_back(static_cast<char>(c));
  return false;
}

std::string_view LineSplitter::trimmed() const {
  constexpr std::string_view space = " \t\r\n\v\f";
  const std::string_view text(buffer_);
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  feed(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void LineSplitter::reset() {
  buffer_.clear();
  skip_ = 0;
}

}  // namespace grbl
