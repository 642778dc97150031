#pragma once
// What the program starts the application with.
#include <string>
#include <vector>

struct AppProject {
  // The program's arguments after its name, as UTF-8. The application takes
  // its switches from the environment and does not read them.
  std::vector<std::string> arguments;
};
