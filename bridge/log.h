#pragma once
// The bridge's log lines on standard error, and the small text forms its
// messages use: quoted texts, outside text with its control characters made
// visible, and numbers in their shortest form.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

using LogFn = std::function<void(const std::string& message)>;

// "2026/05/04 14:03:07 message\n" in local time.
std::string formatLogLine(std::string_view message, std::chrono::system_clock::time_point when);

// A text in double quotes with backslash escapes for quotes, backslashes,
// control characters and bytes that are not UTF-8.
std::string quoted(std::string_view text);

// Text from outside (a port name, a banner, an error) as it may appear inside a
// log line: control characters and broken UTF-8 escaped, nothing else changed.
std::string plain(std::string_view text);

// A number in its shortest form that reads back exactly: 400, 0.5, 1e+21.
std::string shortest(double value);

}  // namespace bridge
