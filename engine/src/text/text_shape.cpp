#include "text/text_shape.h"

#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "text/text_fields.h"
#include "text/text_layout.h"

namespace orva {

namespace {

constexpr size_t kNameLength = 40;

struct Laid {
  std::shared_ptr<const Geometry> geometry;
  Point origin;
  std::string shown;
};

// Outlines are kept to a tenth of a micrometre, far below any laser's step:
// whole multiples of it write as short numbers, which keeps the view small.
constexpr double kGrid = 1e4;

Laid lay(const TextSettings& settings, const Variables& variables, const std::string& layer) {
  Laid out;
  out.shown = fillFields(settings.string, variables, todayText());
  std::vector<Polyline> lines = layoutText(settings, out.shown, layer);
  double minX = HUGE_VAL, minY = HUGE_VAL;
  for (const auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      minX = std::min(minX, l.points[i]);
      minY = std::min(minY, l.points[i + 1]);
    }
  if (lines.empty()) minX = minY = 0;
  // Moved to the local box's corner here, before rounding, so the numbers
  // stay short (makeGeometry then finds nothing left to move).
  for (auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      l.points[i] = std::round((l.points[i] - minX) * kGrid) / kGrid;
      l.points[i + 1] = std::round((l.points[i + 1] - minY) * kGrid) / kGrid;
    }
  Point rest;
  out.geometry = makeGeometry(std::move(lines), &rest);
  out.origin = {minX + rest.x, minY + rest.y};
  return out;
}

// The inspector's name of a text: its first line with words, cut short.
std::string nameOf(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a != std::string::npos) {
      line = line.substr(a, b - a + 1);
      if (line.size() <= kNameLength) return line;
      size_t cut = kNameLength;
      while (cut > 0 && (uint8_t(line[cut]) >> 6) == 2) --cut;  // never split a character
      return line.substr(0, cut) + "…";
    }
    start = end + 1;
  }
  return "Text";
}

Json storedSpec(const Json& given, const TextSettings& settings) {
  Json j = given;
  j["fontName"] = settings.fontName;
  if (settings.path && j["path"].is_object()) j["path"]["position"] = settings.path->position;
  return j;
}

Json extraFor(const Shape* old, const Laid& laid, const std::string& layer) {
  Json extra = old && old->extra.is_object() ? old->extra : Json::object();
  extra["textOrigin"] = {laid.origin.x, laid.origin.y};
  extra["textShown"] = laid.shown;
  extra["textLayer"] = layer;
  return extra;
}

Point storedOrigin(const Shape& s) {
  if (s.extra.is_object()) {
    auto it = s.extra.find("textOrigin");
    if (it != s.extra.end() && it->is_array() && it->size() == 2 && (*it)[0].is_number() && (*it)[1].is_number())
      return {(*it)[0].get<double>(), (*it)[1].get<double>()};
  }
  return {0, 0};
}

// The layer a text's outlines go to: where its lines are now (the user may
// have moved them), else where they last were, else the current layer.
std::string layerOf(const Document& doc, const Shape& s) {
  if (s.geometry)
    for (const auto& l : s.geometry->lines)
      if (doc.layer(l.layer)) return l.layer;
  if (s.extra.is_object()) {
    auto it = s.extra.find("textLayer");
    if (it != s.extra.end() && it->is_string() && doc.layer(it->get<std::string>())) return it->get<std::string>();
  }
  if (doc.layer(doc.currentLayer)) return doc.currentLayer;
  return doc.layers.empty() ? std::string() : doc.layers.front().id;
}

Placement placeLike(const Shape& old, const Laid& laid, TextAnchor anchor) {
  const Geometry& g = *laid.geometry;
  Placement p;
  if (anchor == TextAnchor::Exact) {
    p.x = laid.origin.x;
    p.y = laid.origin.y;
    p.width = g.width;
    p.height = g.height;
    return p;
  }
  const double ow = old.geometry ? old.geometry->width : 0, oh = old.geometry ? old.geometry->height : 0;
  const double sx = ow > 0 ? old.placement.width / ow : 1, sy = oh > 0 ? old.placement.height / oh : 1;
  p.rotation = old.placement.rotation;
  p.width = g.width * sx;
  p.height = g.height * sy;
  double cx, cy;
  if (anchor == TextAnchor::Centre) {
    cx = old.placement.x + old.placement.width / 2;
    cy = old.placement.y + old.placement.height / 2;
  } else {
    // Where the new lines' corner lands under the old transform; the new box
    // turns about its own centre, so find that centre from the corner.
    const Point was = storedOrigin(old);
    const Point e = transformPoint(old.transform, {laid.origin.x - was.x, laid.origin.y - was.y});
    const double r = p.rotation * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    cx = e.x + c * p.width / 2 - s * p.height / 2;
    cy = e.y + s * p.width / 2 + c * p.height / 2;
  }
  p.x = cx - p.width / 2;
  p.y = cy - p.height / 2;
  return p;
}

}  // namespace

Shape newTextShape(Document& doc, const Json& given, const std::string& layer) {
  const TextSettings settings = textSettingsFromJson(given);
  Laid laid = lay(settings, doc.variables, layer);
  Shape s;
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  s.kind = "text";
  s.name = nameOf(settings.string);
  s.text = storedSpec(given, settings);
  s.extra = extraFor(nullptr, laid, layer);
  const Geometry& g = *laid.geometry;
  if (settings.path && !settings.path->arc) {
    s.placement = {laid.origin.x, laid.origin.y, g.width, g.height, 0};
  } else {
    s.placement = {doc.bed.width / 2 - g.width / 2, doc.bed.height / 2 - g.height / 2, g.width, g.height, 0};
  }
  s.geometry = std::move(laid.geometry);
  return s;
}

ShapePtr relaidTextShape(Document& doc, const Shape& old, const Json& given, TextAnchor anchor) {
  const TextSettings settings = textSettingsFromJson(given);
  const std::string layer = layerOf(doc, old);
  Laid laid = lay(settings, doc.variables, layer);
  Shape s = old;
  s.rev = doc.newRev();
  s.name = nameOf(settings.string);
  s.text = storedSpec(given, settings);
  s.placement = placeLike(old, laid, anchor);
  s.extra = extraFor(&old, laid, layer);
  s.geometry = std::move(laid.geometry);
  return finish(std::move(s));
}

void relayoutVariableTexts(Document& doc) {
  const std::string today = todayText();
  for (auto& sp : doc.shapes) {
    const Shape& s = *sp;
    if (s.kind != "text" || !s.text.is_object()) continue;
    auto str = s.text.find("string");
    if (str == s.text.end() || !str->is_string() || !hasFields(str->get_ref<const std::string&>())) continue;
    const std::string shown = fillFields(str->get_ref<const std::string&>(), doc.variables, today);
    if (s.extra.is_object()) {
      auto was = s.extra.find("textShown");
      if (was != s.extra.end() && was->is_string() && was->get_ref<const std::string&>() == shown) continue;
    }
    try {
      sp = relaidTextShape(doc, s, s.text, TextAnchor::Frame);
    } catch (const CommandError&) {
      // A text whose settings can't be laid out any more keeps its last outlines.
    }
  }
}

}  // namespace orva
