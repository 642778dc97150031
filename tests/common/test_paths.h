#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orva_test {

// Every test program lands in the build's one program folder, beside the
// bridge, the engine library and the helper programs the tests start. It is
// found at run time so that no build path is compiled into a test object: a
// clone in another folder then shares the compiler cache for the whole build.
inline const std::string& binDir() {
  static const std::string dir = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
  }();
  return dir;
}

inline std::string inBin(const std::string& name) { return binDir() + "/" + name; }

// The build folder holds the program folder, and its CMakeCache.txt names
// the sources it was configured from and the cmake that did it; read there
// at run time for the same reason.
inline std::string buildDir() { return std::filesystem::path(binDir()).parent_path().string(); }

inline std::string buildSetting(const std::string& key) {
  std::ifstream cache(buildDir() + "/CMakeCache.txt");
  const std::string prefix = key + ":";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos) return line.substr(eq + 1);
  }
  return {};
}

inline std::string sourceDir() { return buildSetting("CMAKE_HOME_DIRECTORY"); }
inline std::string cmakeCommand() { return buildSetting("CMAKE_COMMAND"); }

}  // namespace orva_test
