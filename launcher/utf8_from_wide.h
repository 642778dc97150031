#pragma once
// Windows hands the program its command line as UTF-16; the application takes
// UTF-8. A plain function, so the rule is the same wherever it is checked.
#include <cstddef>
#include <string>

// Windows' own limit for one command-line argument, in UTF-16 units.
inline constexpr std::size_t kLongestArgument = 32767;

// The text up to its first zero unit, cut after kLongestArgument units, as
// UTF-8. Empty when there is no text or when it is not valid UTF-16 (an
// unpaired surrogate, including one left behind by the cut).
std::string utf8FromWide(const char16_t* text);
#ifdef _WIN32
std::string utf8FromWide(const wchar_t* text);
#endif
