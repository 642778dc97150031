#pragma once
// The process's own command line, split as Windows splits it.
#include <string>
#include <vector>

// Every argument after the program's name, in order, as UTF-8; one that
// can't be converted is an empty text in its place. Empty when the command
// line can't be split.
std::vector<std::string> commandLineArguments();
