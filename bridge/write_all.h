#pragma once
// Writes every byte to a descriptor, retrying after signals and short
// writes; false when the descriptor refused.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace bridge {

inline bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace bridge
