#pragma once
// What the program starts the application with. Free of Qt, so the Windows
// launcher's own code fills the same one.
#include <filesystem>
#include <string>
#include <vector>

struct AppProject {
  // Where the application's files lie, beside the program (the Windows
  // launcher's folder "data"); the Linux program finds them itself.
  std::filesystem::path assetPath;
  std::filesystem::path icuDataPath;
  std::filesystem::path libraryPath;
  std::string entryPoint;  // empty: the library's default entry
  // The program's arguments after its name, as UTF-8. The application takes
  // its switches from the environment and does not read them.
  std::vector<std::string> arguments;

  static AppProject inFolder(const std::filesystem::path& folder) {
    AppProject project;
    project.assetPath = folder / "assets";
    project.icuDataPath = folder / "icudtl.dat";
    project.libraryPath = folder / "app.so";
    return project;
  }
};
