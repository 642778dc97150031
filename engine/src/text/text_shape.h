#pragma once
// Text shapes in the document: kind "text", the settings under "text", and the
// laid-out outlines as their lines. A text keeps, in its "extra" data, the
// corner its lines had in the layout's own frame, so that laying it out again
// (new words, a new size, a new serial number) keeps it in place on the bed,
// moved, turned or stretched as the user left it.

#include <string>

#include "document.h"

namespace orva {

enum class TextAnchor {
  Frame,   // the layout's frame stays where it was on the bed (same kind of line)
  Centre,  // the box's centre stays (the text changed from straight to an arc, say)
  Exact,   // the layout's frame is the bed's own (a text put on a guide)
};

// A new text shape on `layer`, centred on the bed (or, on a guide, exactly
// along it). Takes a fresh id and revision from `doc`. Throws CommandError for
// settings that can't be laid out.
Shape newTextShape(Document& doc, const Json& settings, const std::string& layer);

// `old` laid out again with `settings`, as a new revision.
ShapePtr relaidTextShape(Document& doc, const Shape& old, const Json& settings, TextAnchor anchor);

// Lays out again, with the document's variables as they are now, every text
// whose words hold a field, and gives a new revision to each whose filled-in
// words changed. Call it on the copy an edit is about to apply after changing
// `doc.variables` (a "variables" or "merge" command, and after a job was sent
// to the laser, which advances the serial number and the merge row), so the
// view shows what the next job burns.
void relayoutVariableTexts(Document& doc);

}  // namespace orva
