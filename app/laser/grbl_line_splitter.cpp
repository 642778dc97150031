#include "laser/grbl_line_splitter.h"

std::vector<std::string> GrblLineSplitter::feed(const QByteArray& bytes) {
  std::vector<std::string> lines;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (skip_ > 0) {
      --skip_;
      continue;
    }
    if (c == 0xFF) {
      // Network serial servers on port 23 interleave three-byte Telnet
      // commands (IAC, verb, option); none of them is laser output.
      skip_ = 2;
      continue;
    }
    if (c == '\n') {
      size_t first = buffer_.find_first_not_of(' ');
      if (first != std::string::npos) {
        size_t last = buffer_.find_last_not_of(' ');
        lines.push_back(buffer_.substr(first, last - first + 1));
      }
      buffer_.clear();
      continue;
    }
    if (c >= 0x20 && c <= 0x7E && buffer_.size() < maxLineLength) buffer_.push_back(static_cast<char>(c));
    // Carriage returns, control bytes and anything outside ASCII vanish.
  }
  return lines;
}

void GrblLineSplitter::reset() {
  buffer_.clear();
  skip_ = 0;
}
