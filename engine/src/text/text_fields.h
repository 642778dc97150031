#pragma once
// Fields in a text: "{serial}", "{date}" and a merged spreadsheet's columns by
// name, filled in from the design's variables whenever the text is laid out.

#include <string>
#include <string_view>

#include "document.h"

namespace orva {

// True when `text` holds a field: "{", at least one character other than
// "}", then "}".
bool hasFields(std::string_view text);

// The text with every field replaced by its value:
// - "{serial}": the serial number, zero-padded to the variables' digits
//   (a negative number keeps its sign in front of the digits);
// - "{date}": `date` (today's date, see todayText);
// - a merged column's name: that column's cell in the current row, or nothing
//   once every row is used (so a finished batch never burns a stale name);
// - any other name stays as typed, braces and all, so text that merely holds
//   braces, or a misspelt field, burns exactly as it is shown.
// Names match exactly first, then without regard to case and surrounding
// spaces; "serial" and "date" win over merged columns of the same name.
std::string fillFields(const std::string& text, const Variables& variables, const std::string& date);

// Today's local date as YYYY-MM-DD.
std::string todayText();

// The serial number as "{serial}" shows it.
std::string serialText(int64_t serial, int64_t digits);

}  // namespace orva
