#pragma once
// The arguments the program hands the application: every one after the
// program's name, in order, as UTF-8 (the application does not read them).
#include <string>
#include <vector>

// An argument whose bytes are not valid UTF-8 becomes an empty text and keeps
// its place, as an argument Windows can't convert does.
std::vector<std::string> entryArguments(int argc, const char* const* argv);
