#pragma once
// UTF-8 as it comes from outside (a laser, an upload, a request, a file):
// checked strictly, so overlong forms, surrogates and code points past
// U+10FFFF are never taken for text.
#include <cstddef>
#include <string>
#include <string_view>

namespace grbl {

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not valid UTF-8.
size_t utf8SequenceLength(std::string_view text, size_t i);

bool isValidUtf8(std::string_view text);

// The text with every byte that is not valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// Number of characters; each broken byte counts as one.
size_t utf8CharCount(std::string_view text);

// The code point of the valid sequence of `length` bytes at text[i].
char32_t decodeUtf8(std::string_view text, size_t i, size_t length);

void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace grbl
