/*
 * Derives the bridge's network name from the computer's host name, keeping the part before the
 * first dot, reducing it to plain words and adding a fixed ending.
 */
#include "announce_host.h"

#include <unistd.h>

#include <cctype>

namespace bridge {

std::string plainWords(std::string_view text, char separator) {
  std::string out;
  for (char raw : text) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (!out.empty() && out.back() != separator) out += separator;
  }
  while (!out.empty() && out.back() == separator) out.pop_back();
  return out;
}

std::string announceHostOf(std::string_view name) {
  std::string host = plainWords(name.substr(0, name.find('.')), '-');
  if (host.empty()) host = "bridge";
  return host + "-orva";
}

std::string announceHost() {
  char name[256] = {};
  // Byte 256 stays zero, so even a cut name is terminated; a failed call counts as an empty name.
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  return announceHostOf(name);
}

}  // namespace bridge
