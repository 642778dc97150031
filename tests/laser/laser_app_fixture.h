#pragma once
// An application state on the real engine library in a fresh data folder,
// for tests of the laser controller and the laser tab's screens.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

#include "app_state.h"
#include "laser_test_support.h"

class LaserAppFolder {
 public:
  LaserAppFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orva-laser-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    ::setenv("ORVA_HOME", path_.c_str(), 1);
    // Screens need the engine's design view, which the stand-in can't give.
    ::setenv("ORVA_FFI", (std::string(ORVA_TEST_BIN_DIR) + "/liborva_ffi.so").c_str(), 1);
    // Screens need widgets: a full application object, made before any other.
    static int argc = 1;
    static char name[] = "laser_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    ensureLaserTestApp();
  }
  ~LaserAppFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::unique_ptr<AppState> load() const { return AppState::load(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
