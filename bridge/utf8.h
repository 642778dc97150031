#pragma once
// UTF-8 checks for text that comes from outside: the laser, uploads, requests.
#include <cstddef>
#include <string>
#include <string_view>

namespace bridge {

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t utf8SequenceLength(std::string_view text, size_t i);

// The text with every byte that is not valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// Number of characters; each broken byte counts as one.
size_t utf8CharCount(std::string_view text);

// C0 and C1 control characters and DEL: a name shows in logs, pages and
// the LAN announcement, where they would break lines or hide text.
bool hasControlCharacter(std::string_view text);

}  // namespace bridge
