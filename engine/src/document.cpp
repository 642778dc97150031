/*
 * Holds the design's data model: it measures and places geometry, derives what a shape needs for
 * display, and converts the whole document to and from the design file's JSON. A shape's lines are
 * stored in local coordinates, and its placement is turned into an affine transform that maps them
 * to the bed. finish does this, computes bounds and layers, refuses unusable numbers and writes
 * the view text, so a changed shape must pass through it again. Opening a file runs from
 * documentFromFileJson through readDesign, which reads settings, layers and counters before the
 * shapes that depend on them. Pictures travel in the file as Base64.
 */
#include "document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "command_table.h"
#include "doc/layer_setting.h"

namespace orva {

// ---- geometry ---------------------------------------------------------------

const std::string& Geometry::linesText() const {
  // The text is built on the first call and kept. Even without lines it is "[]", so an empty
  // string means "not built yet". Lines changed after that call would not show up in it.
  if (!linesJson.empty()) return linesJson;
  std::string out;
  // A guess to avoid regrowing the string: one line with 10 coordinates reserves 2 + 48 + 90 = 140
  // characters. Longer text still fits, at the cost of a reallocation.
  size_t estimate = 2;
  for (const auto& l : lines) estimate += 48 + l.points.size() * 9;
  out.reserve(estimate);
  out.push_back('[');
  bool firstLine = true;
  for (const auto& l : lines) {
    if (!firstLine) out.push_back(',');
    firstLine = false;
    out += "{\"points\":[";
    for (size_t i = 0; i < l.points.size(); ++i) {
      if (i) out.push_back(',');
      // Gathered while writing, so linesFinite reflects the coordinates only once the text has
      // been built; one bad coordinate turns it false for good.
      linesFinite = linesFinite && std::isfinite(l.points[i]);
      appendNumber(out, l.points[i]);
    }
    out += "],\"layer\":";
    appendString(out, l.layer);
    out += l.closed ? ",\"closed\":true}" : ",\"closed\":false}";
  }
  out.push_back(']');
  linesJson = std::move(out);
  return linesJson;
}

// Measures the lines and shifts them so that their box starts at (0, 0). Points (5, 7) and (15,
// 10) become (0, 0) and (10, 3), with origin (5, 7), width 10 and height 3.
std::shared_ptr<const Geometry> makeGeometry(std::vector<Polyline> lines, Point* origin) {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  for (const auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      minX = std::min(minX, l.points[i]);
      maxX = std::max(maxX, l.points[i]);
      minY = std::min(minY, l.points[i + 1]);
      maxY = std::max(maxY, l.points[i + 1]);
    }
  auto g = std::make_shared<Geometry>();
  // minX is still infinite when no line had a point. Shifting by it would be meaningless, so the
  // lines are kept as they are with a box of the default size at (0, 0).
  if (!std::isfinite(minX)) {
    if (origin) *origin = {0, 0};
    g->lines = std::move(lines);
    return g;
  }
  for (auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      l.points[i] -= minX;
      l.points[i + 1] -= minY;
    }
  if (origin) *origin = {minX, minY};
  g->lines = std::move(lines);
  g->width = maxX - minX;
  g->height = maxY - minY;
  return g;
}

// Takes the box as given and neither measures nor shifts, for lines that are local already.
// Scaling depends on this box, so it must be the one the shape's placement was made for.
std::shared_ptr<const Geometry> makeGeometry(std::vector<Polyline> lines, double width, double height) {
  auto g = std::make_shared<Geometry>();
  g->lines = std::move(lines);
  g->width = width;
  g->height = height;
  return g;
}

// The first two numbers are where the local x axis goes, the next two where the y axis goes, and
// the last two the shift.
Point transformPoint(const Affine& t, Point p) {
  return {t[0] * p.x + t[2] * p.y + t[4], t[1] * p.x + t[3] * p.y + t[5]};
}

// The result applies n first, then m. With m doubling and n moving 3 to the right, the combined
// shift is 2 * 3 = 6.
Affine compose(const Affine& m, const Affine& n) {
  return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],        m[0] * n[2] + m[2] * n[3],
          m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

void Bounds::add(Point p) {
  // The first point replaces whatever the box held; otherwise the box would stretch from its
  // starting corner to that point.
  if (empty) {
    x = p.x;
    y = p.y;
    width = height = 0;
    empty = false;
    return;
  }
  // The far edges are taken before the corner moves, because width and height are measured from
  // it. A box from x 0 to 10 given a point at -5 keeps its right edge at 10 and becomes 15 wide.
  double r = std::max(right(), p.x), t = std::max(top(), p.y);
  x = std::min(x, p.x);
  y = std::min(y, p.y);
  width = r - x;
  height = t - y;
}

void Bounds::add(const Bounds& o) {
  // An empty box has no place, so its numbers must not widen this one. Otherwise two opposite
  // corners cover an upright box.
  if (o.empty) return;
  add(Point{o.x, o.y});
  add(Point{o.right(), o.top()});
}

// Scales the local box to the placed size, then turns it about the middle of the placed box, so
// rotation doesn't move that middle.
Affine transformOf(const Placement& p, double lw, double lh) {
  // An axis without extent, such as the height of a level line, keeps scale 1 instead of dividing
  // by zero.
  const double sx = lw > 0 ? p.width / lw : 1.0;
  const double sy = lh > 0 ? p.height / lh : 1.0;
  const double r = p.rotation * M_PI / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  const double cx = p.x + p.width / 2, cy = p.y + p.height / 2;
  const double hw = p.width / 2, hh = p.height / 2;
  // The shift puts the local box's middle on (cx, cy). For placement (10, 20, 40, 20) turned 90
  // degrees and a local box of 20 by 10, the scales are 2, the middle is (30, 30) and the local
  // corner (0, 0) lands on (40, 10).
  return {c * sx, s * sx, -s * sy, c * sy, cx - c * hw + s * hh, cy - s * hw - c * hh};
}

namespace {
void appendNumbers(std::string& out, std::initializer_list<double> values) {
  out.push_back('[');
  bool first = true;
  for (double v : values) {
    if (!first) out.push_back(',');
    first = false;
    appendNumber(out, v);
  }
  out.push_back(']');
}
}  // namespace

bool withinReach(double v) { return std::fabs(v) <= kFarthestMM; }  // false for NaN too

bool withinReach(const Bounds& b) {
  return withinReach(b.x) && withinReach(b.y) && withinReach(b.right()) && withinReach(b.top());
}

namespace {
// A number the design file could not write (it has no text for NaN or an
// infinity) or a shape that no burn could list never enters the document:
// the design would be saved, and then never open again.
void checkNumbers(const Shape& s, double lw, double lh, bool finitePoints, Reach reach) {
  const std::string who = s.name.empty() ? std::string("A shape") : "\"" + s.name + "\"";
  const Placement& p = s.placement;
  const Affine& t = s.transform;
  const Bounds& b = s.bounds;
  bool finite = finitePoints;
  // The box is checked as well as its inputs, since finite coordinates and a finite scale can
  // still multiply to infinity.
  for (double v : {p.x, p.y, p.width, p.height, p.rotation, lw, lh, b.x, b.y, b.width, b.height})
    finite = finite && std::isfinite(v);
  for (double v : t) finite = finite && std::isfinite(v);
  if (!finite) throw CommandError(who + " has a size or a place too large to work with.");
  // Comes after the finite check, so that a NaN gets the message about size rather than the one
  // about distance. Reach::FarAllowed skips this check alone.
  if (reach == Reach::Required && !withinReach(b))
    throw CommandError(who + " would lie more than a kilometre off the bed, farther than Orva can keep a shape.");
}
}  // namespace

// Rebuilds the transform, bounds, layers and view text from the other fields, whatever they held
// before. The id and revision are taken as they are, so a caller that changed the lines must set a
// new revision first.
ShapePtr finish(Shape s, Reach reach) {
  const double lw = s.geometry ? s.geometry->width : 0, lh = s.geometry ? s.geometry->height : 0;
  s.transform = transformOf(s.placement, lw, lh);
  s.bounds = Bounds{};
  s.layers.clear();
  bool anyPoint = false, finitePoints = true;
  if (s.geometry) {
    for (const auto& l : s.geometry->lines) {
      // Each layer is listed once, in the order its first line appears; firstLayer relies on that
      // order.
      if (std::find(s.layers.begin(), s.layers.end(), l.layer) == s.layers.end()) s.layers.push_back(l.layer);
      for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
        // A NaN would slip past the box's comparisons.
        finitePoints = finitePoints && std::isfinite(l.points[i]) && std::isfinite(l.points[i + 1]);
        s.bounds.add(transformPoint(s.transform, {l.points[i], l.points[i + 1]}));
        anyPoint = true;
      }
    }
  }
  // A shape without points is measured by its local box, and a picture always takes that box in
  // too. All four corners are needed once it is turned: for a 10 by 10 square at 45 degrees, (0,
  // 0) and (10, 10) lie above each other and alone would give width 0.
  if (!anyPoint || s.kind == "image") {
    for (Point p : {Point{0, 0}, Point{lw, 0}, Point{0, lh}, Point{lw, lh}})
      s.bounds.add(transformPoint(s.transform, p));
  }
  // Must come before the view text, which has no way to write a NaN or an infinity.
  checkNumbers(s, lw, lh, finitePoints, reach);
  // The picture's own layer stands in only when no line has named one.
  if (s.kind == "image" && !s.layer.empty() && s.layers.empty()) s.layers.push_back(s.layer);

  // Written once here, so reading a shape's view costs no more work. The lines are not part of it;
  // the transform and local size are, and linesText gives the lines separately.
  std::string& o = s.viewJson;
  o.clear();
  o += "{\"id\":";
  appendString(o, s.id);
  o += ",\"rev\":";
  appendString(o, s.rev);
  o += ",\"kind\":";
  appendString(o, s.kind);
  o += ",\"name\":";
  appendString(o, s.name);
  o += ",\"layers\":[";
  for (size_t i = 0; i < s.layers.size(); ++i) {
    if (i) o.push_back(',');
    appendString(o, s.layers[i]);
  }
  o += "]";
  // Layer, group, text and colours are left out when unset, so a reader must treat them as
  // optional.
  if (!s.layer.empty()) {
    o += ",\"layer\":";
    appendString(o, s.layer);
  }
  if (!s.group.empty()) {
    o += ",\"group\":";
    appendString(o, s.group);
  }
  o += ",\"bounds\":";
  appendNumbers(o, {s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height});
  o += ",\"placement\":{\"x\":";
  appendNumber(o, s.placement.x);
  o += ",\"y\":";
  appendNumber(o, s.placement.y);
  o += ",\"width\":";
  appendNumber(o, s.placement.width);
  o += ",\"height\":";
  appendNumber(o, s.placement.height);
  o += ",\"rotation\":";
  appendNumber(o, s.placement.rotation);
  o += "},\"transform\":";
  const auto& t = s.transform;
  appendNumbers(o, {t[0], t[1], t[2], t[3], t[4], t[5]});
  o += ",\"localSize\":";
  appendNumbers(o, {lw, lh});
  if (!s.text.is_null()) {
    o += ",\"text\":";
    o += toText(s.text);
  }
  if (s.kind == "image") {
    o += ",\"tone\":{\"brightness\":";
    appendNumber(o, s.tone.brightness);
    o += ",\"contrast\":";
    appendNumber(o, s.tone.contrast);
    o += ",\"gamma\":";
    appendNumber(o, s.tone.gamma);
    o += "}";
  }
  if (!s.colours.is_null()) {
    o += ",\"colours\":";
    o += toText(s.colours);
  }
  // Shared as const from here on: a later edit has to copy the shape and finish it again.
  return std::make_shared<const Shape>(std::move(s));
}

// ---- layers -------------------------------------------------------------------

Json toJson(const Layer& l) {
  Json j = {{"id", l.id}, {"name", l.name}};
  // Writing and reading walk the same table, so one layerSettings entry serves both directions.
  for (const auto& s : layerSettings()) s.write(j, l);
  return j;
}

Layer layerFromJson(const Json& j) {
  if (!j.is_object()) throw CommandError("A layer must be an object.");
  Layer l;
  l.id = arg::text(j, "id");
  // A layer without a name shows its id instead.
  l.name = arg::textOr(j, "name", l.id);
  for (const auto& s : layerSettings()) s.read(l, j);
  return l;
}

// ---- document -----------------------------------------------------------------

std::string Document::newId(const char* prefix) { return prefix + std::to_string(nextId++); }
// Revisions have a counter of their own, so a new revision uses up no id.
std::string Document::newRev() { return std::to_string(nextRev++); }

// The pointer leads into the layers vector: adding or removing a layer may leave it dangling. It
// is null when no layer has the id.
const Layer* Document::layer(const std::string& id) const {
  for (const auto& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

Layer* Document::layer(const std::string& id) {
  for (auto& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

// Scans from the front, so it costs time in proportion to the number of shapes; for many ids
// ShapeIndex is cheaper.
int Document::shapeIndex(const std::string& id) const {
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i]->id == id) return static_cast<int>(i);
  return -1;
}

ShapePtr Document::shape(const std::string& id) const {
  int i = shapeIndex(id);
  return i < 0 ? nullptr : shapes[i];
}

// Starts with one layer because readDesign refuses a design without any, and the current layer has
// to name an existing one.
Document defaultDocument() {
  Document d;
  Layer l;
  l.id = d.newId("L");
  l.name = "Layer 1";
  d.layers.push_back(l);
  d.currentLayer = l.id;
  return d;
}

// ---- design file --------------------------------------------------------------

namespace {

Json polylinesToJson(const std::vector<Polyline>& lines) {
  Json out = Json::array();
  for (const auto& l : lines) {
    Json j = {{"points", l.points}, {"layer", l.layer}, {"closed", l.closed}};
    // Written only when set; the reader takes a missing colour as empty.
    if (!l.colour.empty()) j["colour"] = l.colour;
    out.push_back(std::move(j));
  }
  return out;
}

// Coordinates come either as a block of raw doubles or as a JSON list. Both must be finite and
// even in count, as they are x, y pairs.
std::vector<Polyline> polylinesFromJson(const Json& j, const Json* colours) {
  if (!j.is_array()) throw CommandError("A shape's lines must be a list.");
  if (colours && (!colours->is_array() || colours->size() != j.size()))
    throw CommandError("A shape's line colours must be a list as long as its lines.");
  std::vector<Polyline> out;
  out.reserve(j.size());
  for (const auto& pl : j) {
    Polyline p;
    auto it = pl.is_object() ? pl.find("points") : pl.end();
    if (it != pl.end() && it->is_binary()) {
      // Gathered by the design file's reader: native doubles, read once.
      const auto& bytes = it->get_binary();
      const size_t n = bytes.size() / sizeof(double);
      if (n % 2) throw CommandError("A polyline must have an even count of coordinates.");
      p.points.resize(n);
      // Copied rather than read in place, since a byte buffer need not be aligned for doubles. 32
      // bytes give 4 numbers, that is two points.
      if (n) std::memcpy(p.points.data(), bytes.data(), n * sizeof(double));
      for (double d : p.points)
        if (!std::isfinite(d)) throw CommandError("A polyline's coordinates must be finite.");
    } else if (it != pl.end() && it->is_string()) {
      throw CommandError("A polyline's coordinates must be numbers.");
    } else {
      const Json& pts = arg::list(pl, "points");
      if (pts.size() % 2) throw CommandError("A polyline must have an even count of coordinates.");
      p.points.reserve(pts.size());
      for (const auto& v : pts) {
        if (!v.is_number()) throw CommandError("A polyline's coordinates must be numbers.");
        double d = v.get<double>();
        if (!std::isfinite(d)) throw CommandError("A polyline's coordinates must be finite.");
        p.points.push_back(d);
      }
    }
    p.layer = arg::text(pl, "layer");
    p.closed = arg::flagOr(pl, "closed", false);
    p.colour = arg::textOr(pl, "colour", "");
    if (colours) {
      // Each pass adds exactly one line, so out.size() is the index of the line being read. A
      // colour from the separate list wins over one inside the line.
      const Json& c = (*colours)[out.size()];
      if (!c.is_string()) throw CommandError("A line colour must be a text.");
      p.colour = c.get<std::string>();
    }
    out.push_back(std::move(p));
  }
  return out;
}
}  // namespace

// Transform, bounds, layer list and view text are left out: they follow from the placement and
// lines, and finish derives them again on opening.
Json toFileJson(const Document& d) {
  Json shapes = Json::array();
  for (const auto& sp : d.shapes) {
    const Shape& s = *sp;
    Json j = {{"id", s.id},
              {"rev", s.rev},
              {"kind", s.kind},
              {"name", s.name},
              {"placement",
               {{"x", s.placement.x},
                {"y", s.placement.y},
                {"width", s.placement.width},
                {"height", s.placement.height},
                {"rotation", s.placement.rotation}}},
              {"localSize", {s.geometry ? s.geometry->width : 0, s.geometry ? s.geometry->height : 0}},
              {"lines", s.geometry ? polylinesToJson(s.geometry->lines) : Json::array()}};
    if (!s.layer.empty()) j["layer"] = s.layer;
    if (!s.group.empty()) j["group"] = s.group;
    // The tone is saved only along with a picture, and shapeFromFileJson likewise reads it only
    // there.
    if (s.picture) {
      j["picture"] = {{"format", s.picture->format},
                      {"pixelWidth", s.picture->pixelWidth},
                      {"pixelHeight", s.picture->pixelHeight},
                      {"data", base64Encode(s.picture->data)}};
      j["tone"] = {{"brightness", s.tone.brightness}, {"contrast", s.tone.contrast}, {"gamma", s.tone.gamma}};
    }
    if (!s.text.is_null()) j["text"] = s.text;
    if (!s.colours.is_null()) j["colours"] = s.colours;
    if (!s.extra.is_null()) j["extra"] = s.extra;
    shapes.push_back(std::move(j));
  }
  Json layers = Json::array();
  for (const auto& l : d.layers) layers.push_back(toJson(l));
  const auto& v = d.variables;
  // Both counters are saved, so that ids and revisions handed out after reopening carry on from
  // where they stood.
  return {{"orvaDesign", kDesignFileVersion},
          {"bed", {{"width", d.bed.width}, {"height", d.bed.height}, {"maxPower", d.bed.maxPower}}},
          {"layers", layers},
          {"currentLayer", d.currentLayer},
          {"shapes", shapes},
          {"selection", d.selection},
          {"origin", {{"mode", d.origin.mode}, {"anchor", d.origin.anchor}}},
          {"variables",
           {{"serial", v.serial},
            {"serialStep", v.serialStep},
            {"serialDigits", v.serialDigits},
            {"row", v.row},
            {"mergeRows", v.mergeRows},
            {"mergeHeaders", v.mergeHeaders},
            {"mergeName", v.mergeName}}},
          {"selectMany", d.selectMany},
          {"nextId", d.nextId},
          {"nextRev", d.nextRev}};
}

// Returns an unfinished shape: transform, bounds and view text are not set until the caller runs
// finish.
Shape shapeFromFileJson(const Json& sj) {
  Shape s;
  s.id = arg::text(sj, "id");
  // An empty revision is the sign for readDesign to hand out a new one.
  if (sj.contains("rev") && !sj["rev"].is_null()) s.rev = arg::text(sj, "rev");
  s.kind = arg::textOr(sj, "kind", "path");
  s.name = arg::textOr(sj, "name", "");
  s.layer = arg::textOr(sj, "layer", "");
  s.group = arg::textOr(sj, "group", "");
  const Json& pl = arg::object(sj, "placement");
  s.placement = {arg::number(pl, "x"), arg::number(pl, "y"), arg::number(pl, "width"), arg::number(pl, "height"),
                 arg::numberOr(pl, "rotation", 0)};
  const Json& ls = arg::list(sj, "localSize");
  if (ls.size() != 2 || !ls[0].is_number() || !ls[1].is_number())
    throw CommandError("A shape's local size must be two numbers.");
  // Line colours come inside each line, or (as the saved file keeps them,
  // beside the lines the view already wrote) in a list of their own.
  const Json* lineColours = sj.contains("lineColours") ? &sj["lineColours"] : nullptr;
  // The box comes from the saved local size, not from the lines. Measuring anew could change the
  // scale, and a picture may have no lines to measure.
  s.geometry = makeGeometry(polylinesFromJson(sj.contains("lines") ? sj["lines"] : Json::array(), lineColours),
                            ls[0].get<double>(), ls[1].get<double>());
  if (sj.contains("picture")) {
    const Json& pj = arg::object(sj, "picture");
    auto pic = std::make_shared<Picture>();
    pic->format = arg::text(pj, "format");
    pic->pixelWidth = static_cast<int>(arg::integer(pj, "pixelWidth"));
    pic->pixelHeight = static_cast<int>(arg::integer(pj, "pixelHeight"));
    pic->data = base64Decode(arg::text(pj, "data"));
    s.picture = pic;
    if (sj.contains("tone")) {
      const Json& t = arg::object(sj, "tone");
      s.tone = {arg::numberOr(t, "brightness", 0), arg::numberOr(t, "contrast", 0), arg::numberOr(t, "gamma", 1)};
    }
  }
  if (sj.contains("text")) s.text = sj["text"];
  if (sj.contains("colours")) s.colours = sj["colours"];
  if (sj.contains("extra")) s.extra = sj["extra"];
  return s;
}

namespace {
// Every shape is read, even one lying far off the bed; the caller decides.
Document readDesign(const Json& j, ShapesRead* read) {
  // These two checks stand outside the try block, so their messages appear without the "damaged"
  // prefix.
  if (!j.is_object() || !j.contains("orvaDesign")) throw CommandError("This file is not an Orva design.");
  if (!j["orvaDesign"].is_number_integer() || j["orvaDesign"].get<int64_t>() > kDesignFileVersion)
    throw CommandError("This design was made by a newer version of Orva.");
  try {
    Document d;
    const Json& bed = arg::object(j, "bed");
    d.bed.width = arg::number(bed, "width");
    d.bed.height = arg::number(bed, "height");
    d.bed.maxPower = arg::number(bed, "maxPower");
    if (d.bed.width <= 0 || d.bed.height <= 0 || d.bed.maxPower <= 0)
      throw CommandError("The design's bed size and power scale must be above zero.");
    for (const auto& lj : arg::list(j, "layers")) d.layers.push_back(layerFromJson(lj));
    if (d.layers.empty()) throw CommandError("The design has no layers.");
    d.currentLayer = arg::textOr(j, "currentLayer", d.layers.front().id);
    // A current layer that no longer exists falls back to the first one, which the check above
    // guarantees.
    if (!d.layer(d.currentLayer)) d.currentLayer = d.layers.front().id;
    // Values below 1 count as 1; a negative number would turn into a huge one in the unsigned
    // cast. nextRev has to be set before the shapes are added, as they may draw from it.
    if (j.contains("nextId")) d.nextId = static_cast<uint64_t>(std::max<int64_t>(1, arg::integer(j, "nextId")));
    if (j.contains("nextRev")) d.nextRev = static_cast<uint64_t>(std::max<int64_t>(1, arg::integer(j, "nextRev")));
    // Ids are looked up by hash: a linear look-up per shape made opening a
    // large design take quadratic time.
    std::unordered_set<std::string> ids;
    auto add = [&](Shape s) {
      if (!ids.insert(s.id).second) throw CommandError("The design names the shape \"" + s.id + "\" twice.");
      // A fresh revision only when the file has none: every shape read used
      // to spend one, so each opening moved the counter on.
      if (s.rev.empty()) s.rev = d.newRev();
      d.shapes.push_back(finish(std::move(s), Reach::FarAllowed));
    };
    const Json& shapes = arg::list(j, "shapes");
    if (read) {
      // Shapes may have been read beforehand. A failure from that reading is thrown again here,
      // inside the try block, so it gets the same wording as one found in place.
      if (read->failure) std::rethrow_exception(read->failure);
      d.shapes.reserve(read->shapes.size());
      for (Shape& s : read->shapes) add(std::move(s));
      // The shapes were moved from, so the emptied shells are dropped.
      read->shapes.clear();
    } else {
      for (const auto& sj : shapes) add(shapeFromFileJson(sj));
    }
    // Comes after the shapes because it checks against their ids; entries that name no shape are
    // dropped without an error.
    if (j.contains("selection"))
      for (const auto& id : arg::list(j, "selection"))
        if (id.is_string() && ids.count(id.get<std::string>())) d.selection.push_back(id.get<std::string>());
    if (j.contains("origin")) {
      const Json& o = arg::object(j, "origin");
      d.origin.mode = arg::textOr(o, "mode", d.origin.mode);
      d.origin.anchor = arg::textOr(o, "anchor", d.origin.anchor);
    }
    if (j.contains("variables")) {
      const Json& v = arg::object(j, "variables");
      // A missing or null entry gets the default; a value of the wrong kind goes to arg::integer
      // to judge.
      auto intOr = [&](const char* k, int64_t f) { return v.contains(k) && !v[k].is_null() ? arg::integer(v, k) : f; };
      d.variables.serial = intOr("serial", 1);
      d.variables.serialStep = intOr("serialStep", 1);
      d.variables.serialDigits = intOr("serialDigits", 3);
      d.variables.row = intOr("row", 0);
      d.variables.mergeRows = v.value("mergeRows", Json(nullptr));
      d.variables.mergeHeaders = v.value("mergeHeaders", Json(nullptr));
      d.variables.mergeName = v.value("mergeName", Json(nullptr));
    }
    d.selectMany = arg::flagOr(j, "selectMany", false);
    // A file whose counter lags behind its ids (written by hand or by another
    // tool) must never hand out an id that is already in use.
    auto seen = [&d](const std::string& id) {
      size_t i = id.size();
      while (i > 0 && std::isdigit(static_cast<unsigned char>(id[i - 1]))) --i;
      // Only the digits at the end count: "S41" raises the counter to at least 42. Ids without
      // such digits can't clash with generated ones, and more than 18 digits are skipped because
      // the number might not fit in 64 bits.
      if (i == id.size() || id.size() - i > 18) return;
      d.nextId = std::max<uint64_t>(d.nextId, std::stoull(id.substr(i)) + 1);
    };
    // Layers, shapes and groups draw their ids from one counter, so all three have to be looked
    // at.
    for (const auto& l : d.layers) seen(l.id);
    for (const auto& s : d.shapes) {
      seen(s->id);
      if (!s->group.empty()) seen(s->group);
    }
    return d;
  } catch (const CommandError& e) {
    // Puts the cause behind a common opening; errors from the JSON library get a plain sentence
    // instead of their technical text.
    throw CommandError(std::string("The design file is damaged: ") + e.what());
  } catch (const Json::exception&) {
    throw CommandError("The design file is damaged.");
  }
}
}  // namespace

Document documentFromFileJson(const Json& j, Reach reach, ShapesRead* read) {
  Document d = readDesign(j, read);
  // Checked after the whole design is read: one shape out of reach refuses the design, while
  // Reach::FarAllowed opens it with that shape in place.
  if (reach == Reach::Required)
    for (const auto& s : d.shapes)
      if (!withinReach(s->bounds))
        throw CommandError("Orva can't open this design: its shape \"" + (s->name.empty() ? s->id : s->name) +
                           "\" lies more than a kilometre off the bed.");
  return d;
}

// ---- Base64 -------------------------------------------------------------------

std::string base64Encode(std::string_view in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Exact size: each started group of 3 bytes gives 4 characters, so 4 bytes give 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Three bytes form one 24-bit number, cut into four 6-bit table indices: bytes 1, 2, 3 give 0,
    // 16, 8, 3, that is "AQID". The casts keep a negative char from filling the upper bits with
    // ones.
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out.push_back(tbl[n >> 18]);
    out.push_back(tbl[(n >> 12) & 63]);
    out.push_back(tbl[(n >> 6) & 63]);
    out.push_back(tbl[n & 63]);
  }
  // One byte left over gives two characters and "==", two bytes give three and "=". A single byte
  // 1 becomes "AQ==".
  if (i < in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) n |= uint8_t(in[i + 1]) << 8;
    out.push_back(tbl[n >> 18]);
    out.push_back(tbl[(n >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? tbl[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64Decode(std::string_view in) {
  // Built on the first call and shared by later ones; -1 marks characters outside the alphabet.
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[uint8_t(chars[i])] = int8_t(i);
    return t;
  }();
  std::string out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : in) {
    if (c == '=') {
      // Padding is only counted here; anything but white space or more padding after it is refused
      // below.
      ++pad;
      continue;
    }
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (pad) throw CommandError("The Base64 text has data after its padding.");
    int v = table[uint8_t(c)];
    if (v < 0) throw CommandError("The Base64 text holds a character that is not Base64.");
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // A byte is taken as soon as 8 bits are waiting. For "AQ==", A and Q give 12 bits holding 16;
    // shifting out the lowest 4 yields byte 1, and those 4 bits are never written. Older bits
    // above the byte are masked off.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  // Padding may be absent, so "AQ" decodes like "AQ=="; more than two signs never occur in Base64
  // text.
  if (pad > 2) throw CommandError("The Base64 text has too much padding.");
  return out;
}

}  // namespace orva
