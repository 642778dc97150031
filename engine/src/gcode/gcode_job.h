#pragma once
// The "job" command: any G-code text turned into the lines to stream (cleaned
// the way GRBL reads them, so fewer bytes travel), the box and convex outline
// of what burns, the power mode, and the move of a laser-position job to where
// the head is.

#include <optional>
#include <string>
#include <string_view>

#include "document.h"

namespace orva {

// The reply value {"name","lines","bounds","outline","usesConstantPower",
// "startsAtLaserPosition"} written straight as JSON text. With `placeAt`
// every absolute X/Y is moved by it (the job's own origin lands there) and
// the reply describes the moved job. Throws CommandError "Empty" when no
// G-code is left, or "LineTooLong { line_number: N, length: M }" for the
// first line longer than GRBL's 79 characters once cleaned.
std::string jobReply(std::string_view name, std::string_view text, const std::optional<Point>& placeAt);

// The same for a whole request {"cmd":"job", "name", "text", "placeAt"?}
// read straight from its bytes, so a large text is read once instead of being
// parsed into a JSON value first. Gives nullopt for anything but such a plain
// request (other members, "cmd" not first, malformed JSON): the generic
// reader then handles it and words its errors.
std::optional<std::string> jobReplyFromRequest(std::string_view request);

}  // namespace orva
