#pragma once
// GRBL 1.1's error and alarm numbers in words (UTF-8), in the two wordings
// Orva shows. The application's text is a sentence of its own, shown after
// the number ("error:20 — Unsupported G-code command"). The bridge's is a
// phrase inside its own lower-case lines ("alarm: hard limit hit — home the
// machine"), for the numbers its users meet; the others it names by number.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace grbl {

enum class CodeKind { error, alarm };

// How a code's bridge phrase follows from its text.
enum class Phrase {
  none,     // the bridge names the code by its number
  lowered,  // the text with its first word in lower case, unless that word is
            // a name such as "G-code"
  own,      // a wording of its own, in `phrase`
};

struct CodeText {
  int code;
  std::string_view text;
  Phrase phrasing = Phrase::none;
  std::string_view phrase = {};
};

// Every number GRBL 1.1 defines, in rising order.
std::span<const CodeText> codeTexts(CodeKind kind);

// The text for the number; "Unknown error" or "Unknown alarm" for one GRBL
// does not define.
std::string codeText(CodeKind kind, int code);

// The bridge's phrase for the number; none where it names only the number.
std::optional<std::string> codePhrase(CodeKind kind, int code);

}  // namespace grbl
