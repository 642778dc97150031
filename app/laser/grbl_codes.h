#pragma once
// Short English sentences for GRBL 1.1's error and alarm numbers (UTF-8).

#include <string>

namespace GrblCodes {
// "Unknown error" for a number GRBL does not define.
std::string errorText(int code);
// "Unknown alarm" for a number GRBL does not define.
std::string alarmText(int code);
}  // namespace GrblCodes
