#include "executable_folder.h"

namespace fs = std::filesystem;

fs::path executableFolder() {
  std::error_code ec;
  // The link names the file the program was started from, already free of
  // symbolic links; once that file is replaced it reads "<path> (deleted)",
  // whose folder is still the right one (resolving it again would fail).
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}
