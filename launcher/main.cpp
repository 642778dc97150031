// The program entry: hands the application its arguments and runs it.
#include "entry_arguments.h"
#include "shell/orva_app.h"

int main(int argc, char** argv) {
  AppProject project;
  project.arguments = entryArguments(argc, argv);
  return runOrva(argc, argv, std::move(project));
}
