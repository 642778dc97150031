/*
 * Checks each argument after argv[0] with grbl::isValidUtf8 and copies it; an argc below 2 gives
 * an empty list.
 */
#include "entry_arguments.h"

#include <cstring>
#include <string_view>

#include "grbl/utf8.h"

std::vector<std::string> entryArguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i], std::strlen(argv[i]));
    out.emplace_back(grbl::isValidUtf8(arg) ? std::string(arg) : std::string());
  }
  return out;
}
