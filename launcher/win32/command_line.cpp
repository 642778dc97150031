/*
 * Splits the process's command line, drops the program name and converts the rest to UTF-8; a
 * failed split gives an empty list.
 */
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "utf8_from_wide.h"

std::vector<std::string> commandLineArguments() {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromWide(split[i]));
  LocalFree(split);
  return arguments;
}
