#pragma once
// The web page's files, built into the program.
#include <cstddef>
#include <vector>

namespace bridge {

struct WebFile {
  const char* path;  // "/index.html"
  const unsigned char* data;
  size_t size;
};

const std::vector<WebFile>& webFiles();

}  // namespace bridge
