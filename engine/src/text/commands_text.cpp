// Text commands: adding and changing texts, the font names behind them, the
// fields' variables and the spreadsheet merged into them.
#include <cmath>
#include <mutex>

#include "command_table.h"
#include "design_view.h"
#include "engine_state.h"
#include "text/csv_table.h"
#include "text/font_library.h"
#include "text/text_fields.h"
#include "text/text_layout.h"
#include "text/text_shape.h"

namespace orva {
namespace {

// Spaces, tabs and line breaks alone count as blank. addText and setText call this before they
// copy the document, so a refused text costs nothing.
void refuseBlank(const Json& settings) {
  const std::string s = arg::text(settings, "string");
  if (s.find_first_not_of(" \t\r\n") == std::string::npos)
    throw CommandError("A text needs at least one character to burn.");
}

// A current layer id that no longer names a layer falls back to the first layer in the list; the
// document's own currentLayer is left as it is.
std::string currentLayerOf(const Document& d) {
  if (d.layer(d.currentLayer)) return d.currentLayer;
  if (d.layers.empty()) throw CommandError("The design has no layer to put the text on.");
  return d.layers.front().id;
}

// Gives "" for straight text, which has no path object, and "arc" for a path object that names no
// kind. setText compares these strings to tell whether the kind of line changed.
std::string pathKind(const Json& settings) {
  auto it = settings.find("path");
  if (it == settings.end() || !it->is_object()) return "";
  return it->value("kind", std::string("arc"));
}

// Edits a copy of the document and hands it over only in apply, so a throw on the way leaves the
// open design untouched. The other editing commands here work the same way.
Reply addText(const Json& req, EngineState& st) {
  const Json& settings = arg::object(req, "text");
  refuseBlank(settings);
  Document d = st.doc();
  Shape s = newTextShape(d, settings, currentLayerOf(d));
  // Copied before the shape is moved into the list, as the selection below still needs it.
  const std::string id = s.id;
  d.shapes.push_back(finish(std::move(s)));
  d.selection = {id};
  st.apply(std::move(d));
  return editReply(st, req);
}

// The one text among the selected shapes.
int selectedText(const Document& d) {
  int found = -1;
  for (const auto& id : d.selection) {
    int i = d.shapeIndex(id);
    // Ids without a shape and shapes of other kinds are skipped, so a text selected together with
    // drawings can still be changed. Only a second text is refused.
    if (i < 0 || d.shapes[size_t(i)]->kind != "text") continue;
    if (found >= 0) throw CommandError("Select only one text to change it.");
    found = i;
  }
  if (found < 0) throw CommandError("Select a text to change it.");
  return found;
}

Reply setText(const Json& req, EngineState& st) {
  const Json& settings = arg::object(req, "text");
  refuseBlank(settings);
  Document d = st.doc();
  const int i = selectedText(d);
  // Refers to the shape that the assignment below replaces, so it must not be used after that.
  const Shape& old = *d.shapes[size_t(i)];
  // Straight text, an arc and a guide each have a frame of their own: when the
  // text moves from one to another, it keeps its box's centre instead.
  const bool sameKind = old.text.is_object() && pathKind(old.text) == pathKind(settings);
  d.shapes[size_t(i)] = relaidTextShape(d, old, settings, sameKind ? TextAnchor::Frame : TextAnchor::Centre);
  st.apply(std::move(d));
  return editReply(st, req);
}

// Asks for at least one outline of two points or more. putTextOnPath relies on this to find an
// outline to follow, and as texts are refused here, two selected texts never pair up.
bool canGuide(const Shape& s) {
  if (s.kind == "text" || s.kind == "image" || !s.geometry) return false;
  for (const auto& l : s.geometry->lines)
    if (l.size() >= 2) return true;
  return false;
}

// The guide is only read: its points are copied into the text's settings, and the shape itself
// stays in the design as it was.
Reply putTextOnPath(const Json& req, EngineState& st) {
  Document d = st.doc();
  ShapePtr text, guide;
  if (d.selection.size() == 2) {
    ShapePtr a = d.shape(d.selection[0]), b = d.shape(d.selection[1]);
    if (a && b && a->kind == "text" && canGuide(*b)) text = a, guide = b;
    else if (a && b && b->kind == "text" && canGuide(*a)) text = b, guide = a;
  }
  if (!text) throw CommandError("Select one text and one drawn shape to put the text on it.");

  // The text follows the guide's longest outline, as it lies on the bed now.
  const Polyline* best = nullptr;
  // Starts below zero so that even an outline of length 0 is taken, which keeps best from staying
  // null. Among equal lengths the first wins.
  double bestLength = -1;
  for (const auto& l : guide->geometry->lines) {
    if (l.size() < 2) continue;
    double len = 0;
    for (size_t k = 1; k < l.size(); ++k) len += std::hypot(l.at(k).x - l.at(k - 1).x, l.at(k).y - l.at(k - 1).y);
    // The closing edge isn't in the point list, so it is added here: a closed 10 by 10 square
    // gives 30 from the loop and 40 with this edge.
    if (l.closed) len += std::hypot(l.at(0).x - l.at(l.size() - 1).x, l.at(0).y - l.at(l.size() - 1).y);
    if (len > bestLength) best = &l, bestLength = len;
  }
  std::vector<Point> pts;
  for (size_t k = 0; k < best->size(); ++k) pts.push_back(transformPoint(guide->transform, best->at(k)));
  if (best->closed && pts.size() > 2) {
    // Position 0 of a closed outline is its topmost point, where a text on a
    // ring or a badge usually goes.
    // A flat top (a rectangle's) starts at its middle rather than its corner.
    size_t top = 0;
    // The strict comparison keeps the first of several equally high points, so a flat top may
    // continue at either the next or the previous point.
    for (size_t k = 1; k < pts.size(); ++k)
      if (pts[k].y > pts[top].y) top = k;
    const size_t n = pts.size(), next = (top + 1) % n, prev = (top + n - 1) % n;
    // Heights count as equal within a billionth of their size, but no finer than 1e-9: at y = 200
    // the tolerance is 2e-7. Rounding in the transform can then hardly hide a flat top.
    const double flat = 1e-9 * std::max(1.0, std::abs(pts[top].y));
    // The previous point matters when the flat edge is the closing one. For (0,10), (0,0), (20,0),
    // (20,10) the top is index 0, the next point lies lower, and the previous one, index 3, is
    // level with it.
    size_t other = std::abs(pts[next].y - pts[top].y) <= flat   ? next
                   : std::abs(pts[prev].y - pts[top].y) <= flat ? prev
                                                                : top;
    if (other != top) {
      const Point mid{(pts[top].x + pts[other].x) / 2, pts[top].y};
      // In that example the middle (10,10) goes in at index 0, which on a closed outline lies
      // between the last point and the first. Had the next point been level, it would go in right
      // after the top.
      const size_t at = other == next ? top + 1 : top;  // insert between the two
      pts.insert(pts.begin() + long(at), mid);
      top = at;
    }
    // Rotating changes only where the outline starts; the order of its points, and so its
    // direction, stays.
    std::rotate(pts.begin(), pts.begin() + long(top), pts.end());
  }
  // Points are stored as one flat list, x before y: (10,10), (0,10) becomes 10, 10, 0, 10.
  Json flat = Json::array();
  for (const auto& p : pts) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  // Starts from the text's present settings, so everything but the path is kept.
  Json settings = text->text.is_object() ? text->text : Json::object();
  // An earlier path's radius is carried over, and must be read before the path is overwritten
  // below. Without a numeric one it is 20.
  double radius = 20;
  if (settings.contains("path") && settings["path"].is_object() && settings["path"].contains("radius") &&
      settings["path"]["radius"].is_number())
    radius = settings["path"]["radius"].get<double>();
  // The same test as for the rotation above, so position 0 is used only where the start was moved
  // to the top. A closed outline of two points is treated as an open line.
  const bool closed = best->closed && pts.size() > 2;
  settings["path"] = {{"kind", "path"},
                      {"radius", radius},
                      {"bottom", false},
                      {"points", flat},
                      {"closed", closed},
                      {"reversed", false},
                      {"position", closed ? 0.0 : 0.5}};
  const int i = d.shapeIndex(text->id);
  d.shapes[size_t(i)] = relaidTextShape(d, *text, settings, TextAnchor::Exact);
  st.apply(std::move(d));
  return editReply(st, req);
}

// A missing or null value keeps the current one. Fractions are cut towards zero, so 2.7 gives 2
// and -2.7 gives -2.
int64_t wholeOr(const Json& m, const char* key, int64_t current) {
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return current;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number()) {
    const double v = it->get<double>();
    // Below 9e15 a double still holds whole numbers exactly and the cast to int64_t can't
    // overflow; NaN and infinity are refused as well.
    if (std::isfinite(v) && std::abs(v) < 9e15) return int64_t(std::trunc(v));
  }
  throw CommandError(std::string("The variable \"") + key + "\" must be a whole number.");
}

// Unlike in wholeOr, null is a value here: it clears the list, while a missing key keeps it. With
// nested set, each row must itself be a list of texts; empty lists pass.
Json textListOr(const Json& m, const char* key, const Json& current, bool nested) {
  auto it = m.find(key);
  if (it == m.end()) return current;
  if (it->is_null()) return nullptr;
  auto texts = [](const Json& list) {
    if (!list.is_array()) return false;
    for (const auto& v : list)
      if (!v.is_string()) return false;
    return true;
  };
  bool ok = nested ? it->is_array() : texts(*it);
  if (ok && nested)
    for (const auto& row : *it) ok = ok && texts(row);
  if (!ok)
    throw CommandError(nested ? "The merged rows must be lists of texts." : "The merged column names must be texts.");
  return *it;
}

// Changes only the variables named in the request. The limits are checked on the resulting values,
// before anything is put into the document.
Reply variables(const Json& req, EngineState& st) {
  const Json& m = arg::object(req, "variables");
  Document d = st.doc();
  Variables v = d.variables;
  v.serial = wholeOr(m, "serial", v.serial);
  v.serialStep = wholeOr(m, "serialStep", v.serialStep);
  v.serialDigits = wholeOr(m, "serialDigits", v.serialDigits);
  v.row = wholeOr(m, "row", v.row);
  if (v.serialStep < 1) throw CommandError("The serial number must count by at least 1.");
  if (v.serialDigits < 0 || v.serialDigits > 12) throw CommandError("The serial number has 0 to 12 digits.");
  if (v.row < 0) throw CommandError("The merge row can't be below the first.");
  v.mergeHeaders = textListOr(m, "mergeHeaders", v.mergeHeaders, false);
  v.mergeRows = textListOr(m, "mergeRows", v.mergeRows, true);
  if (m.contains("mergeName")) {
    const Json& name = m["mergeName"];
    if (!name.is_null() && !name.is_string()) throw CommandError("The merged file's name must be a text.");
    v.mergeName = name;
  }
  d.variables = std::move(v);
  // Must follow the assignment above, as the texts are laid out from the document's variables, and
  // come before apply, so that variables and texts change in one step.
  relayoutVariableTexts(d);
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply merge(const Json& req, EngineState& st) {
  // Parsed before the document is copied, so an unreadable spreadsheet leaves the previous merge
  // in place.
  const CsvTable table = parseCsv(dataArgument(req));
  const std::string name = arg::textOr(req, "name", "");
  Document d = st.doc();
  d.variables.mergeHeaders = table.headers;
  d.variables.mergeRows = table.rows;
  d.variables.mergeName = name.empty() ? Json(nullptr) : Json(name);
  // Back to the first row, since the old row number belonged to the old table.
  d.variables.row = 0;
  relayoutVariableTexts(d);
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply families(const Json&, EngineState&) {
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  // The reply is built while the lock is still held; the lock goes only when the function returns.
  return Json(fonts.families());
}

Reply fontName(const Json& req, EngineState&) {
  const std::string family = arg::text(req, "family");
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  auto name = fonts.fontName(family);
  // A family without a font name is answered with null, not with an error.
  return name ? Json(*name) : Json(nullptr);
}

Reply fontFamily(const Json& req, EngineState&) {
  std::string font = arg::textOr(req, "font", "Helvetica");
  // An empty font name is treated like a missing one.
  if (font.empty()) font = "Helvetica";
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  return Json(fonts.fontFamily(font));
}

// The commands marked Document read and apply the open design; those marked Pure ignore the engine
// state and use only the font library, under its own mutex.
const CommandRegistrar registrar{
    {"addText", Access::Document, addText},
    {"setText", Access::Document, setText},
    {"putTextOnPath", Access::Document, putTextOnPath},
    {"variables", Access::Document, variables},
    {"merge", Access::Document, merge},
    {"families", Access::Pure, families},
    {"fontName", Access::Pure, fontName},
    {"fontFamily", Access::Pure, fontFamily},
};

}  // namespace
}  // namespace orva
