#pragma once
// Turns the raw bytes a controller sends into complete, trimmed lines; a
// partial line carries over to the next call, and blank lines vanish.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace grbl {

class LineSplitter {
 public:
  enum class Bytes {
    // A serial link: every byte but the carriage return is kept.
    all,
    // A network link: only printable ASCII is kept, and the three-byte
    // Telnet commands that serial servers interleave are skipped.
    printableAscii,
  };

  // A line longer than this keeps its first bytes; the rest is dropped.
  static constexpr size_t maxLineLength = 1024;

  explicit LineSplitter(Bytes bytes) : bytes_(bytes) {}

  // Calls `line(std::string_view)` for each completed line, in order.
  template <class Line>
  void feed(std::string_view bytes, Line&& line) {
    for (const char ch : bytes)
      if (take(static_cast<unsigned char>(ch))) {
        if (const std::string_view t = trimmed(); !t.empty()) line(t);
        buffer_.clear();
      }
  }
  std::vector<std::string> feed(std::string_view bytes);
  void reset();

 private:
  // True when `c` ends the line in the buffer.
  bool take(unsigned char c);
  std::string_view trimmed() const;

  Bytes bytes_;
  std::string buffer_;
  int skip_ = 0;
};

}  // namespace grbl
