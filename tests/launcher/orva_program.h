#pragma once
// The real `orva` program as a child process, on a data folder of its own.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <map>
#include "test_paths.h"

inline QString orvaProgram() {
  const char* bin = std::getenv("ORVA_TEST_BIN");
  return QString::fromStdString(bin && *bin ? std::string(bin) : orva_test::binDir()) + "/orva";
}

// The environment the program starts in: the given data folder, the engine
// found beside the program, and the extra variables (an empty value removes
// the variable).
inline QProcessEnvironment orvaEnvironment(const std::filesystem::path& home, const std::map<QString, QString>& extra) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORVA_HOME", QString::fromStdString(home.string()));
  env.remove("ORVA_FFI");
  for (const auto& [name, value] : extra) {
    if (value.isEmpty()) {
      env.remove(name);
    } else {
      env.insert(name, value);
    }
  }
  return env;
}
