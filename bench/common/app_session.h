#pragma once
// The application's state, what the shell builds beside it and the screen
// root, against the real engine library,
// in a fresh data folder, for the benchmarks of the application's screens.
#include <unistd.h>

#include <QApplication>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>

#include "app_scope.h"
#include "app_state.h"
#include "engine_writes.h"
#include "shell_assembly.h"
#include "test_paths.h"
#include "theme.h"

namespace bench {
namespace fs = std::filesystem;

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* q = new QApplication(argc, argv);
    applyOrvaTheme(*q);
    return q;
  }();
  return *a;
}

struct Session {
  fs::path folder;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  std::unique_ptr<AppScope> scope;
  Session() {
    app();
    std::string pattern = (fs::temp_directory_path() / "orva-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
    ::setenv("ORVA_HOME", folder.c_str(), 1);
    state = AppState::load();
    assembly = std::make_unique<ShellAssembly>(*state);
    scope.reset(assembly->scope());
    auto* layout = new QVBoxLayout(scope.get());
    layout->setContentsMargins(0, 0, 0, 0);
  }
  ~Session() {
    scope.reset();
    assembly.reset();
    state.reset();
    letEngineWritesLand(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

}  // namespace bench
