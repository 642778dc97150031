#pragma once
// One QApplication, in the application's theme, for the widget tests of this
// process (offscreen platform).
#include <QApplication>

#include "theme.h"

inline QApplication& testApp() {
  static int argc = 1;
  static char name[] = "orva_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    applyOrvaTheme(*a);
    return a;
  }();
  return *app;
}
