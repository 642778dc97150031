#pragma once
// Turns the raw bytes from a networked laser into complete, clean text lines.

#include <string>
#include <vector>

#include <QByteArray>

class GrblLineSplitter {
 public:
  // A line longer than this keeps its first characters; the rest is dropped.
  static constexpr size_t maxLineLength = 1024;

  // The complete lines in arrival order; a partial line and a pending Telnet
  // skip carry over to the next call.
  std::vector<std::string> feed(const QByteArray& bytes);
  void reset();

 private:
  std::string buffer_;
  int skip_ = 0;
};
