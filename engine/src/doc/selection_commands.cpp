// Picking shapes. The selection keeps the order in which shapes were picked
// (combine's "subtract" cuts the later ones out of the first), a group is
// always picked whole, and picking a shape makes its layer the current one so
// that the layer editor shows what the user just touched. Selection changes
// are not undo steps: undo brings back drawings, not clicks.
#include <algorithm>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// A selection change is not worth a rewrite of the design file (which for a
// large design costs more than the click): it goes out with the next edit.
constexpr bool kSelectionOnly = true;

std::string shapeId(const Json& req, const Document& d) {
  std::string id = arg::text(req, "id");
  if (d.shapeIndex(id) < 0) throw CommandError("There is no shape \"" + id + "\" in the design.");
  return id;
}

Reply select(const Json& req, EngineState& st) {
  Document d = st.doc();
  auto it = req.find("id");
  if (it == req.end() || it->is_null()) {
    d.selection.clear();
  } else {
    selectShapes(d, pickUnit(d, shapeId(req, d)));
  }
  st.apply(std::move(d), false, kSelectionOnly);
  return editReply(st, req);
}

Reply toggle(const Json& req, EngineState& st) {
  Document d = st.doc();
  const std::string id = shapeId(req, d);
  std::vector<std::string> unit = pickUnit(d, id);
  auto& sel = d.selection;
  if (std::find(sel.begin(), sel.end(), id) != sel.end()) {
    std::erase_if(sel, [&](const std::string& s) { return std::find(unit.begin(), unit.end(), s) != unit.end(); });
  } else {
    for (const auto& u : unit)
      if (std::find(sel.begin(), sel.end(), u) == sel.end()) sel.push_back(u);
    std::string layer = firstLayer(*d.shape(id));
    if (!layer.empty() && d.layer(layer)) d.currentLayer = layer;
  }
  st.apply(std::move(d), false, kSelectionOnly);
  return editReply(st, req);
}

Reply selectAll(const Json& req, EngineState& st) {
  Document d = st.doc();
  d.selection.clear();
  d.selection.reserve(d.shapes.size());
  for (const auto& s : d.shapes) d.selection.push_back(s->id);
  st.apply(std::move(d), false, kSelectionOnly);
  return editReply(st, req);
}

Reply selectMany(const Json& req, EngineState& st) {
  Document d = st.doc();
  d.selectMany = arg::flag(req, "on");
  st.apply(std::move(d), false, kSelectionOnly);
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"select", Access::Document, select},
    {"toggle", Access::Document, toggle},
    {"selectAll", Access::Document, selectAll},
    {"selectMany", Access::Document, selectMany},
};

}  // namespace
}  // namespace orva
