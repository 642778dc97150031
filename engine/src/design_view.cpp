/*
 * Serialises the open document by appending to one string, member by member, instead of building a
 * JSON tree for the shapes. An editing command changes the state first and then calls editReply,
 * which picks the known revisions, opens the reply envelope and has writeView fill it. The small
 * predicates work out facts about the selection and texts afresh for each view. All of this reads
 * the live document by reference, so it must not change while a view is being written.
 */
#include "design_view.h"

#include <algorithm>
#include <map>

#include <unordered_set>

#include "command_table.h"
#include "doc/known_revisions.h"
#include "engine_state.h"

namespace orva {

// A shape counts as soon as one of its layers has output on, and then with its whole bounds. Layer
// ids that the document doesn't hold are passed over. If nothing burns, the result stays empty and
// the view writes null.
Bounds burnBounds(const Document& doc) {
  Bounds b;
  for (const auto& s : doc.shapes) {
    bool burns = false;
    for (const auto& id : s->layers) {
      const Layer* l = doc.layer(id);
      if (l && l->output) {
        burns = true;
        break;
      }
    }
    if (burns) b.add(s->bounds);
  }
  return b;
}

namespace {

// True when the selection is exactly one whole group, no more and no less. The sets hold views
// into the document's own id strings, so no id is copied.
bool selectionIsOneGroup(const Document& d) {
  if (d.selection.empty()) return false;
  ShapePtr first = d.shape(d.selection.front());
  if (!first || first->group.empty()) return false;
  // One pass over the shapes: a select-all of a large design must not make
  // every reply quadratic.
  std::unordered_set<std::string_view> members;
  for (const auto& s : d.shapes)
    if (s->group == first->group) members.insert(s->id);
  if (members.size() != d.selection.size()) return false;
  // Equal counts aren't enough: with a group of a and b, the selection a, a also has two entries,
  // and only the repeated insert shows that b is missing.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : d.selection)
    if (!members.count(id) || !seen.insert(id).second) return false;
  return true;
}

// Accepts the pair in either order. Two texts don't qualify, nor does a text with an image, since
// the guide must have at least one line of two or more points.
bool textAndGuide(const Document& d) {
  if (d.selection.size() != 2) return false;
  ShapePtr a = d.shape(d.selection[0]), b = d.shape(d.selection[1]);
  if (!a || !b) return false;
  auto isText = [](const ShapePtr& s) { return s->kind == "text"; };
  auto canGuide = [](const ShapePtr& s) {
    if (s->kind == "text" || s->kind == "image" || !s->geometry) return false;
    for (const auto& l : s->geometry->lines)
      if (l.size() >= 2) return true;
    return false;
  };
  return (isText(a) && canGuide(b)) || (isText(b) && canGuide(a));
}

bool hasVariableText(const Document& d) {
  for (const auto& s : d.shapes) {
    if (s->kind != "text" || !s->text.is_object()) continue;
    auto it = s->text.find("string");
    if (it != s->text.end() && it->is_string() && it->get_ref<const std::string&>().find('{') != std::string::npos)
      return true;
  }
  return false;
}

// Writes the comma first, so it can only follow an earlier member of the object.
void appendBool(std::string& out, const char* key, bool v) {
  out += ",\"";
  out += key;
  out += v ? "\":true" : "\":false";
}

}  // namespace

std::string writeView(const EngineState& state, const Json& known, const Json& result) {
  std::string out;
  writeView(out, state, KnownRevisions(known), result);
  return out;
}

void writeView(std::string& out, const EngineState& state, const KnownRevisions& known, const Json& result) {
  const Document& d = state.doc();
  // Reserving up front avoids repeated regrowth and copying of a very large string. Lines that end
  // up being left out are counted too, so the estimate can run high; it affects speed, not the
  // result.
  size_t estimate = out.size() + 1024;
  for (const auto& s : d.shapes) {
    estimate += s->viewJson.size() + 16;
    if (s->geometry && !s->geometry->linesJson.empty()) estimate += s->geometry->linesJson.size() + 10;
  }
  out.reserve(estimate);

  out += "{\"bed\":{\"width\":";
  appendNumber(out, d.bed.width);
  out += ",\"height\":";
  appendNumber(out, d.bed.height);
  out += ",\"maxPower\":";
  appendNumber(out, d.bed.maxPower);
  out += "},\"shapes\":[";
  bool first = true;
  for (const auto& s : d.shapes) {
    if (!first) out.push_back(',');
    first = false;
    // viewJson is an object left open without its closing brace, so that "lines" can still be
    // added before the brace is written below.
    out += s->viewJson;
    // A missing "lines" tells the caller to keep what it has, while "[]" says the shape has none.
    // The two must not be swapped, or stale outlines would stay on screen.
    if (!known.holds(s->id, s->rev)) {
      out += ",\"lines\":";
      out += s->geometry ? s->geometry->linesText() : std::string("[]");
    }
    out.push_back('}');
  }
  out += "],\"layers\":[";
  for (size_t i = 0; i < d.layers.size(); ++i) {
    if (i) out.push_back(',');
    out += toText(toJson(d.layers[i]));
  }
  out += "],\"currentLayer\":";
  appendString(out, d.currentLayer);
  out += ",\"selection\":[";
  for (size_t i = 0; i < d.selection.size(); ++i) {
    if (i) out.push_back(',');
    appendString(out, d.selection[i]);
  }
  out += "],\"origin\":{\"mode\":";
  appendString(out, d.origin.mode);
  out += ",\"anchor\":";
  appendString(out, d.origin.anchor);
  out += "},\"shapeCounts\":{";
  {
    // Starting from the layer list keeps the layers' order and gives unused layers a 0. A shape on
    // two layers adds one to each, so the counts can sum to more than the number of shapes.
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const auto& l : d.layers) counts.emplace_back(l.id, 0);
    for (const auto& s : d.shapes)
      for (const auto& id : s->layers)
        for (auto& c : counts)
          if (c.first == id) ++c.second;
    for (size_t i = 0; i < counts.size(); ++i) {
      if (i) out.push_back(',');
      appendString(out, counts[i].first);
      out.push_back(':');
      out += std::to_string(counts[i].second);
    }
  }
  out += "},\"burnBounds\":";
  Bounds bb = burnBounds(d);
  if (bb.empty) {
    out += "null";
  } else {
    out.push_back('[');
    appendNumber(out, bb.x);
    out.push_back(',');
    appendNumber(out, bb.y);
    out.push_back(',');
    appendNumber(out, bb.width);
    out.push_back(',');
    appendNumber(out, bb.height);
    out.push_back(']');
  }
  appendBool(out, "canUndo", state.canUndo());
  appendBool(out, "canRedo", state.canRedo());
  appendBool(out, "selectMany", d.selectMany);
  appendBool(out, "selectionIsOneGroup", selectionIsOneGroup(d));
  appendBool(out, "textAndGuide", textAndGuide(d));
  const bool variable = hasVariableText(d);
  appendBool(out, "hasVariableText", variable);
  // Merge rows are sent even when no text holds a brace, so loaded data stays visible to the
  // caller before a text uses it.
  if (variable || d.variables.mergeRows.is_array()) {
    const auto& v = d.variables;
    out += ",\"variables\":";
    out += toText(Json{{"serial", v.serial},
                       {"serialStep", v.serialStep},
                       {"serialDigits", v.serialDigits},
                       {"row", v.row},
                       {"mergeRows", v.mergeRows},
                       {"mergeHeaders", v.mergeHeaders},
                       {"mergeName", v.mergeName}});
  }
  if (!result.is_null()) {
    out += ",\"result\":";
    out += toText(result);
  }
  out.push_back('}');
}

// Call this after the edit, as it writes the state as it stands. Revisions cut out by
// dispatchBytes take precedence, because the request no longer carries them; without either source
// the map is empty and every shape is sent with its lines. The "ok" wrapper goes into the same
// string first, so okReply can pass the text on as it is.
Reply editReply(const EngineState& state, const Json& request, const Json& result) {
  std::string out = "{\"ok\":";
  if (const KnownRevisions* known = KnownRevisions::current()) {
    writeView(out, state, *known, result);
  } else {
    static const Json kNone = Json::object();
    auto it = request.find("known");
    writeView(out, state, KnownRevisions(it != request.end() ? *it : kNone), result);
  }
  out.push_back('}');
  return Reply::envelope(std::move(out));
}

}  // namespace orva
