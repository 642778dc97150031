// Prints the folder the running program lies in, as the application finds
// it; with "--remove-self" it first removes its own file, as an update that
// replaces the program under a running copy does.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "executable_folder.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--remove-self") == 0) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe", ec), ec);
    if (ec) return 2;
  }
  std::printf("%s", executableFolder().c_str());
  return 0;
}
