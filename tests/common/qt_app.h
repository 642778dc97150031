#pragma once
// One QApplication, in the application's theme, for the widget tests of this
// process (offscreen platform).
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qt_threads_end.h"
#include "theme.h"

// The offscreen platform's one screen is 800 x 800, narrower than the windows
// under test, and Qt keeps pop-ups inside the screen: a menu placed past the
// window would be pulled back in and the fault hidden. The tests get a
// desktop-sized screen instead.
inline void useDesktopSizedTestScreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) != "offscreen") return;
  const auto file =
      std::filesystem::temp_directory_path() / ("orva-test-screen-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                      << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
}

inline QApplication& testApp() {
  static int argc = 1;
  static char name[] = "orva_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    useDesktopSizedTestScreen();
    orva_test::QtThreadsEnd::atProgramEnd();
    auto* a = new QApplication(argc, argv);
    // Programs the tests start see the plain platform again.
    if (const char* p = std::getenv("QT_QPA_PLATFORM"); p && std::string(p).rfind("offscreen:configfile=", 0) == 0) {
      std::filesystem::remove(std::string(p).substr(std::string("offscreen:configfile=").size()));
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    applyOrvaTheme(*a);
    return a;
  }();
  return *app;
}
