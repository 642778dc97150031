#pragma once
// The lines a networked laser sends, from Qt's bytes (see grbl::LineSplitter).

#include <string>
#include <vector>

#include <QByteArray>

#include "grbl/line_splitter.h"

class GrblLineSplitter {
 public:
  static constexpr size_t maxLineLength = grbl::LineSplitter::maxLineLength;

  std::vector<std::string> feed(const QByteArray& bytes) {
    return splitter_.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  void reset() { splitter_.reset(); }

 private:
  grbl::LineSplitter splitter_{grbl::LineSplitter::Bytes::printableAscii};
};
