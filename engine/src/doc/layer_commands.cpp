// The design's layers and their burn settings. Every value is checked
// against the range its editor allows, so a hand-made request or a damaged
// preset can never give the burn a speed of zero or a power of 300 %.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"

namespace orva {
namespace {

// The colours of the layer editor's colour menu; new layers take the first
// one no layer uses yet.
constexpr std::array<const char*, 12> kPalette = {"#E5383B", "#1E88E5", "#F59E0B", "#2E7D32", "#8E24AA", "#00ACC1",
                                                  "#6D4C41", "#D81B60", "#7CB342", "#5E35B1", "#000000", "#757575"};
constexpr std::array<const char*, 3> kModes = {"line", "fill", "image"};
constexpr std::array<const char*, 7> kDithers = {"threshold", "ordered", "floydSteinberg", "atkinson",
                                                 "jarvis",    "stucki",  "grayscale"};
// The settings a material preset carries over; identity, colour, visibility
// and whether the layer burns at all stay the layer's own.
constexpr std::array<const char*, 17> kBurnKeys = {
    "mode",     "speed",     "power",      "passes", "interval", "overscan", "bidirectional", "hatchAngle", "crossHatch",
    "dither",   "minPower",  "invert",     "orvaOffset", "tabCount", "tabWidth", "zStep",   "airAssist"};

std::string fmtRange(double v) {
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::string s;
  appendNumber(s, v);
  return s;
}

double ranged(const Json& patch, const char* key, double lo, double hi) {
  double v = arg::number(patch, key);
  if (v < lo || v > hi)
    throw CommandError(std::string("\"") + key + "\" must be between " + fmtRange(lo) + " and " + fmtRange(hi) + ".");
  return v;
}

int64_t rangedInteger(const Json& patch, const char* key, int64_t lo, int64_t hi) {
  int64_t v = arg::integer(patch, key);
  if (v < lo || v > hi)
    throw CommandError(std::string("\"") + key + "\" must be a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ".");
  return v;
}

template <size_t N>
std::string oneOf(const Json& patch, const char* key, const std::array<const char*, N>& allowed) {
  std::string v = arg::text(patch, key);
  for (const char* a : allowed)
    if (v == a) return v;
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i ? (i + 1 == N ? " or \"" : ", \"") : "\"") + std::string(allowed[i]) + "\"";
  throw CommandError(std::string("\"") + key + "\" must be " + list + ".");
}

std::string colourText(const Json& patch, const char* key) {
  std::string v = arg::text(patch, key);
  std::string hex = v.size() && v[0] == '#' ? v.substr(1) : v;
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
    throw CommandError("A layer's colour must be written as # and six hexadecimal digits, like #E5383B.");
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "#" + hex;
}

std::string trimmed(std::string s) {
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
    if (arg::text(patch, k) != l.id) throw CommandError("A layer's id can't be changed.");
  } else if (key == "name") {
    std::string name = trimmed(arg::text(patch, k));
    if (name.empty()) throw CommandError("A layer needs a name.");
    l.name = name;
  } else if (key == "colorHex") {
    l.colorHex = colourText(patch, k);
  } else if (key == "mode") {
    l.mode = oneOf(patch, k, kModes);
  } else if (key == "speed") {
    l.speed = ranged(patch, k, 1, 1000000);
  } else if (key == "power") {
    l.power = ranged(patch, k, 0, 100);
  } else if (key == "passes") {
    l.passes = rangedInteger(patch, k, 1, 20);
  } else if (key == "interval") {
    l.interval = ranged(patch, k, 0.02, 10);
  } else if (key == "overscan") {
    l.overscan = ranged(patch, k, 0, 100);
  } else if (key == "bidirectional") {
    l.bidirectional = arg::flag(patch, k);
  } else if (key == "hatchAngle") {
    double a = arg::number(patch, k);
    if (!(a > -180 && a < 180)) throw CommandError("\"hatchAngle\" must be above -180 and below 180 degrees.");
    l.hatchAngle = a;
  } else if (key == "crossHatch") {
    l.crossHatch = arg::flag(patch, k);
  } else if (key == "dither") {
    l.dither = oneOf(patch, k, kDithers);
  } else if (key == "minPower") {
    l.minPower = ranged(patch, k, 0, 100);
  } else if (key == "invert") {
    l.invert = arg::flag(patch, k);
  } else if (key == "orvaOffset") {
    l.orvaOffset = ranged(patch, k, 0, 2);
  } else if (key == "tabCount") {
    l.tabCount = rangedInteger(patch, k, 0, 12);
  } else if (key == "tabWidth") {
    l.tabWidth = ranged(patch, k, 0.1, 50);
  } else if (key == "zStep") {
    l.zStep = ranged(patch, k, 0, 10);
  } else if (key == "airAssist") {
    l.airAssist = arg::flag(patch, k);
  } else if (key == "output") {
    l.output = arg::flag(patch, k);
  } else if (key == "visible") {
    l.visible = arg::flag(patch, k);
  } else {
    throw CommandError("Layers have no setting called \"" + key + "\".");
  }
}

Layer& layerArg(Document& d, const Json& req, const char* key) {
  std::string id = arg::text(req, key);
  Layer* l = d.layer(id);
  if (!l) throw CommandError("There is no layer \"" + id + "\" in the design.");
  return *l;
}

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
  for (size_t n = d.layers.size() + 1;; ++n) {
    std::string name = "Layer " + std::to_string(n);
    if (std::none_of(d.layers.begin(), d.layers.end(), [&](const Layer& o) { return o.name == name; })) {
      l.name = name;
      break;
    }
  }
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
  const std::string id = layerArg(d, req, "id").id;
  if (d.layers.size() < 2) throw CommandError("A design needs at least one layer.");
  std::erase_if(d.layers, [&](const Layer& l) { return l.id == id; });
  moveLayerContents(d, id, d.layers.front().id);
  if (d.currentLayer == id) d.currentLayer = d.layers.front().id;
  st.apply(std::move(d));
  return editReply(st, req);
}

Reply currentLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  d.currentLayer = layerArg(d, req, "id").id;
  st.apply(std::move(d), false, true);
  return editReply(st, req);
}

Reply updateLayer(const Json& req, EngineState& st) {
  Document d = st.doc();
  Layer& l = layerArg(d, req, "id");
  const Json& patch = arg::object(req, "patch");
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
  for (const char* key : kBurnKeys)
    if (settings.contains(key) && !settings[key].is_null()) setKey(l, settings, key);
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
    std::string oldLayer;
    bool has = false, shared = false;
    for (auto& c : s.colours)
      if (c.is_object() && c.contains("hex") && c["hex"].is_string() && sameColour(c["hex"].get<std::string>(), colour)) {
        has = true;
        oldLayer = c.value("layer", "");
        c["layer"] = layer;
      }
    if (!has) continue;
    found = true;
    for (const auto& c : s.colours)
      if (c.is_object() && c.value("hex", "") != "" && !sameColour(c.value("hex", ""), colour) &&
          c.value("layer", "") == oldLayer)
        shared = true;
    if (s.geometry) {
      std::vector<Polyline> lines = s.geometry->lines;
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
    if (s.colours != old->colours || s.geometry != old->geometry) {
      d.shapes[i] = finish(std::move(s));
      changed = true;
    }
  }
  if (!found) throw CommandError("The selected drawing has no colour " + colour + ".");
  if (changed) st.apply(std::move(d));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"addLayer", Access::Document, addLayer},
    {"removeLayer", Access::Document, removeLayer},
    {"currentLayer", Access::Document, currentLayer},
    {"updateLayer", Access::Document, updateLayer},
    {"applyPreset", Access::Document, applyPreset},
    {"colourLayer", Access::Document, colourLayer},
};

}  // namespace
}  // namespace orva
