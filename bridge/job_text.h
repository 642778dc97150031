#pragma once
// A job's clean lines, kept as few large blocks of text with each line ending
// in its line feed: the form in which they are written to the laser. A job of
// millions of short lines then costs about its own size, where a separate
// string per line costs tens of bytes more per line.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

class JobText {
 public:
  JobText() = default;
  // For callers that already have the lines one by one.
  JobText(const std::vector<std::string>& lines);  // NOLINT: converts on purpose

  // Adds one clean line (without its line feed).
  void append(std::string_view line);

  size_t lineCount() const { return lines_; }
  bool empty() const { return lines_ == 0; }
  // Bytes held, line feeds included.
  size_t bytes() const { return bytes_; }

  // Where the next line to read starts; a job is read front to back.
  struct Position {
    size_t block = 0;
    size_t offset = 0;
  };
  // The line at `at` with its line feed; moves `at` past it. Empty at the end.
  std::string_view next(Position& at) const;

  std::vector<std::string> lines() const;
  void clear();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t used = 0;
  };
  std::vector<Block> blocks_;
  size_t lines_ = 0;
  size_t bytes_ = 0;
};

}  // namespace bridge
