// The design's layers and their burn settings. Every value is checked
// against the range its editor allows (see layerSettings()).
#include <algorithm>
#include <array>
#include <cctype>

#include "command_table.h"
#include "design_view.h"
#include "doc/layer_setting.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// The colours of the layer editor's colour menu; new layers take the first
// one no layer uses yet.
constexpr std::array<const char*, 12> kPalette = {"#E5383B", "#1E88E5", "#F59E0B", "#2E7D32", "#8E24AA", "#00ACC1",
                                                  "#6D4C41", "#D81B60", "#7CB342", "#5E35B1", "#000000", "#757575"};

std::string trimmed(std::string s) {
  // Taking unsigned char matters: isspace is undefined for the negative values a plain char can
  // have in UTF-8 text.
  auto blank = [](unsigned char c) { return std::isspace(c); };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// Sets one key of `layer` from `patch`, refusing values its editor would not allow.
void setKey(Layer& l, const Json& patch, const std::string& key) {
  const char* k = key.c_str();
  if (key == "id") {
    // The id may be present as long as it is unchanged, so a caller can send a whole layer back as
    // the patch.
    if (arg::text(patch, k) != l.id) throw CommandError("A layer's id can't be changed.");
  } else if (key == "name") {
    std::string name = trimmed(arg::text(patch, k));
    if (name.empty()) throw CommandError("A layer needs a name.");
    l.name = name;
  } else if (const LayerSetting* s = layerSetting(key)) {
    s->set(l, patch);
  } else {
    throw CommandError("Layers have no setting called \"" + key + "\".");
  }
}

// The reference points into `d`, so it must not be used after layers are added to or removed from
// that document.
Layer& layerArg(Document& d, const Json& req, const char* key) {
  std::string id = arg::text(req, key);
  Layer* l = d.layer(id);
  if (!l) throw CommandError("There is no layer \"" + id + "\" in the design.");
  return *l;
}

// Compares what toJson writes, so two layers count as the same when they would be saved alike.
bool sameLayer(const Layer& a, const Layer& b) { return toJson(a) == toJson(b); }

// Moves every line, picture and colour on layer `from` to layer `to`.
void moveLayerContents(Document& d, const std::string& from, const std::string& to) {
  for (auto& sp : d.shapes) {
    if (std::find(sp->layers.begin(), sp->layers.end(), from) == sp->layers.end() && sp->layer != from) continue;
    Shape s = *sp;
    if (s.geometry) {
      std::vector<Polyline> lines = s.geometry->lines;
      bool touched = false;
      for (auto& l : lines)
        if (l.layer == from) {
          l.layer = to;
          touched = true;
        }
      if (touched) {
        s.geometry = makeGeometry(std::move(lines), s.geometry->width, s.geometry->height);
        // The revision stands for the lines the application already holds, so it changes only when
        // a line moved. A new layer on the shape or in its colour table alone keeps it.
        s.rev = d.newRev();
      }
    }
    if (s.layer == from) s.layer = to;
    if (s.colours.is_array())
      for (auto& c : s.colours)
        if (c.is_object() && c.value("layer", "") == from) c["layer"] = to;
    sp = finish(std::move(s));
  }
}

Reply addLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  Layer l;
  l.id = d.newId("L");
  // Counting starts after the present number of layers, and names in use are skipped: with "Layer
  // 1", "Layer 2" and "Layer 4" it starts at 4, finds that taken and settles on "Layer 5".
  for (size_t n = d.layers.size() + 1;; ++n) {
    std::string name = "Layer " + std::to_string(n);
    if (std::none_of(d.layers.begin(), d.layers.end(), [&](const Layer& o) { return o.name == name; })) {
      l.name = name;
      break;
    }
  }
  // Stands only when the loop below finds every palette colour in use: with 12 layers holding all
  // 12 colours, 12 % 12 gives the first one again.
  l.colorHex = kPalette[d.layers.size() % kPalette.size()];
  for (const char* c : kPalette)
    if (std::none_of(d.layers.begin(), d.layers.end(), [&](const Layer& o) { return o.colorHex == c; })) {
      l.colorHex = c;
      break;
    }
  d.layers.push_back(l);
  d.currentLayer = l.id;
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply removeLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  // The id is copied because erasing shifts the layers that a reference would point into. Looking
  // it up first also means an unknown id is reported before the last-layer rule.
  const std::string id = layerArg(d, req, "id").id;
  if (d.layers.size() < 2) throw CommandError("A design needs at least one layer.");
  std::erase_if(d.layers, [&](const Layer& l) { return l.id == id; });
  // Runs after the erase, so front() is a layer that stays: of A, B and C, removing A moves its
  // contents to B, and removing C moves them to A.
  moveLayerContents(d, id, d.layers.front().id);
  if (d.currentLayer == id) d.currentLayer = d.layers.front().id;
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply currentLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  d.currentLayer = layerArg(d, req, "id").id;
  // Passes the same flags as the selection commands: picking a layer is no undo step and doesn't
  // rewrite the design file by itself.
  st.apply(std::move(d), false, true);
  return editReply(st, req);
}

Reply updateLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  Layer& l = layerArg(d, req, "id");
  const Json& patch = arg::object(req, "patch");
  // Kept to compare with afterwards: a patch that changes nothing is answered without an apply.
  // Since `l` lives in the copy `d`, a key refused halfway through the patch leaves the engine's
  // design as it was.
  const Layer before = l;
  for (auto it = patch.begin(); it != patch.end(); ++it) setKey(l, patch, it.key());
  if (!sameLayer(before, l)) st.apply(std::move(d), true, arg::flagOr(req, "live", false));
  return editReply(st, req);
}

Reply applyPreset(const Json& req, EngineState& st) {
  Document d = st.doc();
  Layer& l = layerArg(d, req, "layer");
  const Json& preset = arg::object(req, "preset");
  const Json& settings = arg::object(preset, "settings");
  const Layer before = l;
  // Walks the settings table, not the preset, so unknown keys in a preset are ignored and missing
  // or null ones keep the layer's value. A value out of range still throws, and then none of the
  // preset is applied. contains() has to come first, as [] on a const Json must not be asked for a
  // missing key.
  for (const auto& s : layerSettings())
    if (s.burns() && settings.contains(s.key()) && !settings[s.key()].is_null()) s.set(l, settings);
  if (!sameLayer(before, l)) st.apply(std::move(d));
  return editReply(st, req);
}

bool sameColour(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Gives one colour of the selected imported drawings another layer. Lines
// remember the colour they were drawn in; drawings from before that was kept
// move the lines of the colour's old layer when no other colour shares it.
Reply colourLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  const std::string colour = arg::text(req, "colour");
  const std::string layer = layerArg(d, req, "layer").id;
  bool found = false, changed = false;
  for (int i : requireSelection(d, "Pick the drawing whose colour should change layer.")) {
    const ShapePtr& old = d.shapes[i];
    if (!old->colours.is_array()) continue;
    Shape s = *old;
    // `oldLayer` has to be noted before the colour's entry is overwritten, because lines without a
    // colour of their own can only be recognised by it.
    std::string oldLayer;
    bool has = false, shared = false;
    for (auto& c : s.colours)
      if (c.is_object() && c.contains("hex") && c["hex"].is_string() &&
          sameColour(c["hex"].get<std::string>(), colour)) {
        has = true;
        oldLayer = c.value("layer", "");
        c["layer"] = layer;
      }
    if (!has) continue;
    found = true;
    // Looks for a different colour still on the old layer. If red and blue are both on L1 and the
    // lines carry no colours, nothing tells red lines from blue ones, so only the colour table
    // changes and the lines stay.
    for (const auto& c : s.colours)
      if (c.is_object() && c.value("hex", "") != "" && !sameColour(c.value("hex", ""), colour) &&
          c.value("layer", "") == oldLayer)
        shared = true;
    if (s.geometry) {
      std::vector<Polyline> lines = s.geometry->lines;
      // One line with a colour is enough to judge the whole drawing by colour; its uncoloured
      // lines then stay where they are.
      const bool tagged = std::any_of(lines.begin(), lines.end(), [](const Polyline& l) { return !l.colour.empty(); });
      bool touched = false;
      for (auto& l : lines) {
        bool mine = tagged ? sameColour(l.colour, colour) : (!shared && l.layer == oldLayer);
        if (mine && l.layer != layer) {
          l.layer = layer;
          touched = true;
        }
      }
      if (touched) {
        s.geometry = makeGeometry(std::move(lines), s.geometry->width, s.geometry->height);
        s.rev = d.newRev();
      }
    }
    // The copy starts with the same geometry, so it differs only after a line moved. A drawing
    // already set this way is left alone, and if that holds for all of them no edit is applied.
    if (s.colours != old->colours || s.geometry != old->geometry) {
      d.shapes[i] = finish(std::move(s));
      changed = true;
    }
  }
  // Selected drawings without the colour are passed over; it is an error only when none of them
  // has it.
  if (!found) throw CommandError("The selected drawing has no colour " + colour + ".");
  if (changed) st.apply(std::move(d));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"addLayer", Access::Document, addLayer},         {"removeLayer", Access::Document, removeLayer},
    {"currentLayer", Access::Document, currentLayer}, {"updateLayer", Access::Document, updateLayer},
    {"applyPreset", Access::Document, applyPreset},   {"colourLayer", Access::Document, colourLayer},
};

}  // namespace
}  // namespace orva
