#pragma once
// The design file written straight to text, as the view is: building the
// whole JSON tree of a large design for every saved edit cost far more than
// writing the file. Each shape's lines are the text the view already keeps,
// so saving after an edit of one shape writes only that shape anew. And the
// file read shape by shape, each shape's line points as one block of
// numbers: a JSON tree of the whole file took longer to build and to let go
// of than everything else that opening does.

#include <optional>
#include <string>
#include <string_view>

#include "document.h"

namespace orva {

// Writes every shape's lines text the file will take (see
// Geometry::linesText); call under the engine's lock. After it, designFileText
// only reads `doc`, and may run on another thread while the engine goes on.
void prepareDesignFile(const Document& doc);

// The design file's text. Every number is checked as it is written: one
// that the file could not read back (NaN, an infinity) throws CommandError,
// so a file that would not open again is never written.
std::string designFileText(const Document& doc);

// Reads a design file's text (see documentFromFileJson); nothing when it is
// not JSON at all.
std::optional<Document> readDesignFile(std::string_view text, Reach reach = Reach::Required);

}  // namespace orva
