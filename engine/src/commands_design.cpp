// The design as a whole: opening the design file, handing the document out,
// replacing it from a file, and the undo history.
#include "command_table.h"
#include "design_view.h"
#include "doc/design_file.h"
#include "engine_state.h"

namespace orva {
namespace {

Reply open(const Json& req, EngineState& st) {
  st.open(arg::text(req, "path"));
  return editReply(st, req);
}

// Answers with the design in its file form, not the view that the other commands here return.
Reply design(const Json&, EngineState& st) { return toFileJson(st.doc()); }

// The bytes are parsed before the state is touched, so a file that can't be read leaves the open
// design in place.
Reply replaceDesign(const Json& req, EngineState& st) {
  std::string bytes = dataArgument(req);
  std::optional<Document> read = readDesignFile(bytes);
  if (!read) throw CommandError("This file is not an Orva design: it is not JSON.");
  st.replace(std::move(*read));
  return editReply(st, req);
}

Reply beginChange(const Json& req, EngineState& st) {
  st.beginChange();
  return editReply(st, req);
}

Reply endChange(const Json& req, EngineState& st) {
  st.endChange();
  return editReply(st, req);
}

// The reply is built after the step, so its canUndo and canRedo describe the state the caller is
// now in.
Reply undo(const Json& req, EngineState& st) {
  st.undo();
  return editReply(st, req);
}

Reply redo(const Json& req, EngineState& st) {
  st.redo();
  return editReply(st, req);
}

// Every entry asks for Access::Document because the handlers read or change the shared
// EngineState; dispatch then holds its lock until the handler has built its reply.
const CommandRegistrar registrar{
    {"open", Access::Document, open},
    {"design", Access::Document, design},
    {"replaceDesign", Access::Document, replaceDesign},
    {"beginChange", Access::Document, beginChange},
    {"endChange", Access::Document, endChange},
    {"undo", Access::Document, undo},
    {"redo", Access::Document, redo},
};

}  // namespace
}  // namespace orva
