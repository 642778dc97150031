#pragma once
// CSS colour values as drawings write them: "#rgb", "#rrggbb", "rgb(...)"
// and the CSS colour names.

#include <optional>
#include <string>
#include <string_view>

namespace orva {

// "#RRGGBB", or nothing when the text is not a colour this reader knows.
std::optional<std::string> parseCssColour(std::string_view text);

// The alpha of a colour text, 0 (clear) to 1: from "#rgba", "#rrggbbaa" and
// the fourth value of "rgba(...)"; 1 for any colour that gives none.
double cssColourAlpha(std::string_view text);

}  // namespace orva
