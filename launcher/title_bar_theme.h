#pragma once
// The title bar follows the user's app theme: Windows keeps it as the value
// "AppsUseLightTheme", and takes the dark title bar as a window attribute.
#include <cstdint>
#include <optional>

// The value for the immersive dark mode attribute (1 dark, 0 light) for the
// stored setting; nothing when the setting could not be read, so the title
// bar keeps the system's default look.
std::optional<std::uint32_t> immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme);
