/*
 * Inverts the stored setting: 0 gives 1, any other value gives 0.
 */
#include "title_bar_theme.h"

std::optional<std::uint32_t> immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0 ? 1u : 0u;
}
