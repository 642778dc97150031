#pragma once
// The design view: the whole document as the application reads it, written
// straight to JSON text. Shapes whose revision the caller already holds (the
// request's "known" map of id → rev) are sent without their "lines".

#include <string>

#include "command_table.h"
#include "document.h"

namespace orva {

class EngineState;
class KnownRevisions;

// The view of the open design as serialised JSON; `result` (when not null)
// becomes its "result" member.
std::string writeView(const EngineState& state, const Json& known, const Json& result = nullptr);
// Appends the view to `out`, leaving out the lines of the revisions in `known`.
void writeView(std::string& out, const EngineState& state, const KnownRevisions& known, const Json& result = nullptr);

// The reply of every editing command: the view, honouring the request's
// "known" (read by the dispatcher's fast path when it cut it out, else from
// `request`).
Reply editReply(const EngineState& state, const Json& request, const Json& result = nullptr);

// The box of everything that would burn (shapes on layers with "output" on).
Bounds burnBounds(const Document& doc);

}  // namespace orva
