/*
 * Turns GRBL's error and alarm numbers into English, either as a text that stands alone or as a
 * phrase. Both lookups go through find, which takes the table for the kind from codeTexts and
 * searches it by number. An unknown number gives codeText a generic text, while codePhrase returns
 * nothing, so its caller must handle that case. The tables are constant, and the lookups return
 * copies of their strings.
 */
#include "grbl/codes.h"

#include <algorithm>

namespace grbl {
namespace {

// Keep the entries in ascending order of code, because find does a binary search and would miss
// entries that are out of place. Gaps are fine: 18 and 19 have no entry and count as unknown.
constexpr CodeText kErrors[] = {
    {1, "Line has a value with no letter", Phrase::lowered},
    {2, "Number missing or badly formatted", Phrase::lowered},
    {3, "Unknown $ command", Phrase::lowered},
    {4, "Negative value where a positive one is needed"},
    {5, "Homing is not enabled ($22)", Phrase::own, "homing is not enabled in the settings"},
    {6, "Step pulse must be longer than 3 \u00B5s"},
    {7, "Settings memory failed and was reset to defaults"},
    {8, "$ command needs the machine to be idle", Phrase::own, "$ command needs the machine idle"},
    {9, "G-code is locked out during alarm or jog", Phrase::lowered},
    {10, "Soft limits need homing enabled"},
    {11, "Line too long", Phrase::lowered},
    {12, "Setting exceeds the maximum step rate"},
    {13, "Safety door is open"},
    {14, "Startup line too long"},
    {15, "Jog target is outside the machine's travel", Phrase::lowered},
    {16, "Invalid jog command"},
    {17, "Laser mode needs PWM output"},
    {20, "Unsupported G-code command", Phrase::lowered},
    {21, "Two commands from the same modal group"},
    {22, "Feed rate not set", Phrase::lowered},
    {23, "Command needs a whole number"},
    {24, "Two commands both need the axis words"},
    {25, "Repeated word in a line"},
    {26, "Command needs axis words but has none"},
    {27, "Line number out of range"},
    {28, "Missing P or L value"},
    {29, "Unsupported work coordinate system"},
    {30, "G53 needs G0 or G1"},
    {31, "Unused axis words with G80"},
    {32, "Arc has no axis words in the plane"},
    {33, "Motion target is invalid", Phrase::lowered},
    {34, "Arc radius error"},
    {35, "Arc offset error"},
    {36, "Unused value words in the line"},
    {37, "Tool length offset on the wrong axis"},
    {38, "Tool number too high"},
};

// The same ascending order is needed here. Phrase::own entries carry their own wording, which here
// is mostly a shorter form of the text.
constexpr CodeText kAlarms[] = {
    {1, "Hard limit hit \u2014 position lost, home the machine", Phrase::own, "hard limit hit \u2014 home the machine"},
    {2, "Move would go past the machine's travel", Phrase::lowered},
    {3, "Reset while moving \u2014 position may be lost, home the machine", Phrase::own,
     "reset while moving \u2014 position may be lost"},
    {4, "Probe was not in the expected state"},
    {5, "Probe did not make contact"},
    {6, "Homing failed: reset during homing"},
    {7, "Homing failed: door opened during homing"},
    {8, "Homing failed: could not pull off the limit switch", Phrase::own,
     "homing failed: could not pull off the switch"},
    {9, "Homing failed: limit switch not found", Phrase::lowered},
    {10, "Homing failed: second limit switch not found"},
};

const CodeText* find(CodeKind kind, int code) {
  const std::span<const CodeText> table = codeTexts(kind);
  // lower_bound stops at the first entry whose code is not below the wanted one, so the code must
  // still be compared: 18 lands on the entry for 20, and 39 lands on the end.
  const auto it =
      std::lower_bound(table.begin(), table.end(), code, [](const CodeText& entry, int c) { return entry.code < c; });
  return it != table.end() && it->code == code ? &*it : nullptr;
}

}  // namespace

// Any kind other than error gets the alarm table. The span views a static array, so it and
// pointers into it stay valid for the whole run.
std::span<const CodeText> codeTexts(CodeKind kind) {
  if (kind == CodeKind::error) return kErrors;
  return kAlarms;
}

std::string codeText(CodeKind kind, int code) {
  if (const CodeText* entry = find(kind, code)) return std::string(entry->text);
  // The fallback leaves the number out, so a caller that wants it shown has to add it.
  return kind == CodeKind::error ? "Unknown error" : "Unknown alarm";
}

std::optional<std::string> codePhrase(CodeKind kind, int code) {
  // A missing result has two causes: the number is not in the table, or its entry is marked as
  // having no phrase.
  const CodeText* entry = find(kind, code);
  if (!entry) return std::nullopt;
  switch (entry->phrasing) {
    case Phrase::none:
      return std::nullopt;
    case Phrase::own:
      return std::string(entry->phrase);
    case Phrase::lowered: {
      // Only an ordinary capitalised word: "G-code" stays as it is.
      std::string phrase(entry->text);
      auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
      auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
      // The second letter decides: "Line too long" becomes "line too long", but the hyphen in
      // "G-code is locked out" keeps its capital.
      if (phrase.size() >= 2 && upper(phrase[0]) && lower(phrase[1]))
        phrase[0] = static_cast<char>(phrase[0] - 'A' + 'a');
      return phrase;
    }
  }
  // Reached only if phrasing holds a value outside the cases above.
  return std::nullopt;
}

}  // namespace grbl
