#pragma once
// GRBL takes its realtime bytes (0x18 reset, "!" hold, "~" resume, "?"
// status and every byte from 0x80 up) out of the stream wherever they stand,
// inside a line or a comment, and acts on them at once. A line that reaches
// the controller must hold none of them where it means them as G-code; in
// its comments they are dropped, so comments in accented text still run.

#include <optional>
#include <string>
#include <string_view>

#include <QString>

struct GuardedLine {
  std::string line;                   // as it may be sent: control bytes left out of its comments
  std::optional<unsigned char> held;  // the first control byte outside a comment, if any
};

// Comments as GRBL reads them: from "(" to ")" and from ";" to the end.
GuardedLine guardLine(std::string_view line);

// The byte as the refusal names it, e.g. "0x18, reset" or "\"!\", feed hold".
QString controlByteName(unsigned char byte);
