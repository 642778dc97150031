#pragma once

#include <filesystem>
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

}  // namespace orva_test
