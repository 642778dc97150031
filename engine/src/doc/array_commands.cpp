// Arrays of the selection: a grid whose bottom-left copy is the selection
// itself, and copies spread evenly round a circle. Each copy of a group is a
// group of its own; afterwards the originals and every copy are selected, so
// the whole array can be moved at once.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// The error messages spell these limits out as text, so change both together. The same goes for
// the copy counts below.
constexpr int64_t kMaxColumns = 50, kMaxRows = 50;
constexpr int64_t kMinCopies = 2, kMaxCopies = 72;

// Appends one copy of the selected shapes, `place` deciding where each lands.
template <typename Place>
void addCopy(Document& d, const std::vector<int>& sel, std::vector<std::string>& picked, Place place) {
  // Maps each source group to its new name within this one copy. It lives for a single call, so
  // the next copy gets names of its own.
  std::unordered_map<std::string, std::string> groups;
  for (int i : sel) {
    // Holding the pointer by value keeps the source valid while the shape list grows. The indices
    // in the selection stay right too, because copies are only appended.
    const ShapePtr src = d.shapes[i];
    std::string group;
    if (!src->group.empty()) {
      // The entry is new only for the first member met, so one name is drawn per group and the
      // later members share it.
      auto [it, fresh] = groups.emplace(src->group, std::string());
      if (fresh) it->second = d.newId("G");
      group = it->second;
    }
    ShapePtr c = place(copied(d, src, group, 0, 0));
    // The id must be read before the next line moves the pointer away.
    picked.push_back(c->id);
    d.shapes.push_back(std::move(c));
  }
}

// Sorted indices make the copies stack in the same order as their originals, whatever order the
// shapes were picked in.
std::vector<int> drawingOrder(std::vector<int> sel) {
  std::sort(sel.begin(), sel.end());
  return sel;
}

Reply array(const Json& req, EngineState& st) {
  Document d = st.doc();
  const int64_t columns = arg::integer(req, "columns"), rows = arg::integer(req, "rows");
  if (columns < 1 || columns > kMaxColumns) throw CommandError("\"columns\" must be a whole number from 1 to 50.");
  if (rows < 1 || rows > kMaxRows) throw CommandError("\"rows\" must be a whole number from 1 to 50.");
  if (columns * rows < 2) throw CommandError("An array needs at least two copies: add a column or a row.");
  const double gapX = arg::numberOr(req, "gapX", 0), gapY = arg::numberOr(req, "gapY", 0);
  std::vector<int> sel = drawingOrder(requireSelection(d, "Pick the shape to make an array of."));
  Bounds box;
  for (int i : sel) box.add(d.shapes[i]->bounds);
  // The step is measured on the box round the whole selection: 20 mm wide with a gap of 5 puts the
  // columns at 0, 25 and 50.
  const double stepX = box.width + gapX, stepY = box.height + gapY;
  // Starts with the originals' ids, to which each copy adds its own.
  std::vector<std::string> picked = d.selection;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns; ++c) {
      // This cell is the selection itself, so a grid of 3 by 2 adds five copies.
      if (r == 0 && c == 0) continue;
      addCopy(d, sel, picked, [&](const ShapePtr& s) { return moved(s, double(c) * stepX, double(r) * stepY); });
    }
  selectShapes(d, std::move(picked));
  st.apply(std::move(d));
  return editReply(st, req);
}

// The count includes the original, which holds the place at angle zero; the loop therefore starts
// at 1 and adds one copy fewer than asked for.
Reply circularArray(const Json& req, EngineState& st) {
  Document d = st.doc();
  const int64_t count = arg::integer(req, "count");
  if (count < kMinCopies || count > kMaxCopies) throw CommandError("\"count\" must be a whole number from 2 to 72.");
  const Json& c = arg::list(req, "centre");
  if (c.size() != 2 || !c[0].is_number() || !c[1].is_number())
    throw CommandError("\"centre\" must be a pair of numbers [x, y].");
  const Point centre{c[0].get<double>(), c[1].get<double>()};
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) throw CommandError("\"centre\" must be finite numbers.");
  const bool rotate = arg::flagOr(req, "rotate", true);
  std::vector<int> sel = drawingOrder(requireSelection(d, "Pick the shape to make an array of."));
  std::vector<std::string> picked = d.selection;
  for (int64_t k = 1; k < count; ++k) {
    // Worked out afresh from k, so rounding errors do not add up round the circle. A count of 4
    // gives 90, 180 and 270 degrees.
    const double angle = 360.0 * double(k) / double(count);
    addCopy(d, sel, picked, [&](const ShapePtr& s) { return rotatedAbout(s, centre, angle, rotate); });
  }
  selectShapes(d, std::move(picked));
  st.apply(std::move(d));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"array", Access::Document, array},
    {"circularArray", Access::Document, circularArray},
};

}  // namespace
}  // namespace orva
