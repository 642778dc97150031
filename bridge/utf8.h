#pragma once
// UTF-8 checks for text that comes from outside: the laser, uploads, requests.
#include "grbl/utf8.h"

namespace bridge {
using grbl::toValidUtf8;
using grbl::utf8CharCount;
using grbl::utf8SequenceLength;

// C0 and C1 control characters and DEL: a name shows in logs, pages and
// the LAN announcement, where they would break lines or hide text.
bool hasControlCharacter(std::string_view text);
}  // namespace bridge
