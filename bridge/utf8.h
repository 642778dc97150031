#pragma once
// UTF-8 checks for text that comes from outside: the laser, uploads, requests.
#include "grbl/utf8.h"

namespace bridge {
using grbl::toValidUtf8;
using grbl::utf8CharCount;
using grbl::utf8SequenceLength;
}  // namespace bridge
