#pragma once
// An application state on the real engine library in a fresh data folder,
// for tests of the laser controller and the laser tab's screens.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app_state.h"
#include "engine_writes.h"
#include "laser_test_support.h"

class LaserAppFolder {
 public:
  LaserAppFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orva-laser-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    ::setenv("ORVA_HOME", path_.c_str(), 1);
    ensureLaserTestApp();
  }
  ~LaserAppFolder() {
    letEngineWritesLand(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::unique_ptr<AppState> load() const { return AppState::load(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
