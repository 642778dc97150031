#pragma once
// The design document as a value. Shapes are immutable and shared, so copying
// a Document (an undo step, a snapshot for a background command) copies only
// pointers; an edit builds a new Shape and swaps its pointer in.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

namespace orva {

struct Point {
  double x = 0, y = 0;
};

// How far from the bed's origin any point of a design may lie, in mm: a
// kilometre, far beyond any machine. Every number then stays well inside
// what the design file reads back and what the burn's move list holds, and
// the document and the burn refuse by this one limit.
constexpr double kFarthestMM = 1e6;
// Whether `v` is finite and no farther from zero than kFarthestMM.
bool withinReach(double v);

// One polyline in the shape's own millimetres (y up).
struct Polyline {
  std::vector<double> points;  // flat x0, y0, x1, y1, ...
  std::string layer;           // layer id
  bool closed = false;
  // The colour the line was drawn in, as "#rrggbb", for imported drawings
  // whose colours map to layers ("colours"); empty for every other line.
  std::string colour;
  size_t size() const { return points.size() / 2; }
  Point at(size_t i) const { return {points[2 * i], points[2 * i + 1]}; }
};

// Line geometry shared between revisions that only moved: a placement edit
// keeps the same Geometry object, and so the same revision.
struct Geometry {
  std::vector<Polyline> lines;
  // The local box is [0, width] x [0, height]: makeGeometry moves lines there.
  double width = 0, height = 0;
  // Serialised "lines" member value, written once on first use (under the
  // engine's lock) and reused by every later view and by the design file;
  // once written it never changes, so another thread may then read it.
  mutable std::string linesJson;
  mutable bool linesFinite = true;  // every point was a finite number
  const std::string& linesText() const;
};

// Builds a Geometry whose local box starts at (0, 0); `origin` receives the
// lower-left corner the lines had before the move (in the caller's frame).
std::shared_ptr<const Geometry> makeGeometry(std::vector<Polyline> lines, Point* origin = nullptr);
// A Geometry with an explicit local size (a picture: no lines, its own size).
std::shared_ptr<const Geometry> makeGeometry(std::vector<Polyline> lines, double width, double height);

// An embedded picture: the original file, kept whole so the design is
// self-contained and "imageData" can hand it back.
struct Picture {
  std::string data;    // the original encoded bytes
  std::string format;  // "png", "jpeg", "gif", "tiff", "webp", "bmp"
  int pixelWidth = 0, pixelHeight = 0;
};

struct Tone {
  double brightness = 0, contrast = 0, gamma = 1;
};

struct Placement {
  double x = 0, y = 0, width = 0, height = 0, rotation = 0;  // mm, degrees CCW about the centre
};

// a, b, c, d, e, f: x' = a·x + c·y + e, y' = b·x + d·y + f
using Affine = std::array<double, 6>;
Point transformPoint(const Affine& t, Point p);
// The map that applies `first`, then `after`.
Affine compose(const Affine& after, const Affine& first);

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  bool empty = true;
  void add(Point p);
  void add(const Bounds& other);
  double right() const { return x + width; }
  double top() const { return y + height; }
};
// Whether the whole box lies within kFarthestMM of the bed's origin.
bool withinReach(const Bounds& b);

struct Shape {
  std::string id;
  std::string rev;
  std::string kind;  // "image", "text", "path", "rect", "ellipse", "stroke", "drawing", ...
  std::string name;
  std::string layer;  // a picture's layer (lines carry their own)
  std::string group;  // group id; empty when not grouped
  std::shared_ptr<const Geometry> geometry;
  std::shared_ptr<const Picture> picture;  // kind "image" only
  Placement placement;
  Tone tone;
  Json text;     // the text settings of a text shape, else null
  Json colours;  // the colours of an imported drawing, else null
  Json extra;    // topic-owned data that must survive saving (null when unused)

  // Derived by finish(): never set by hand.
  Affine transform{1, 0, 0, 1, 0, 0};
  Bounds bounds;
  std::vector<std::string> layers;
  std::string viewJson;  // the shape's view object without "lines" and without the closing brace
};

using ShapePtr = std::shared_ptr<const Shape>;

// What finish() accepts: every shape made or edited must lie within reach
// of the bed; a shape read from a design file may lie farther (an older
// version kept it), so that such a file still opens.
enum class Reach { Required, FarAllowed };

// Computes the derived members and freezes the shape. Throws CommandError
// with a sentence when a number of the shape is not finite, or when the
// shape would lie more than kFarthestMM off the bed and `reach` requires it.
ShapePtr finish(Shape shape, Reach reach = Reach::Required);
Affine transformOf(const Placement& p, double localWidth, double localHeight);

// A layer's id and name, and its settings: the type, range and default of
// each are in layerSettings() (doc/layer_setting.h), which a new Layer
// starts from.
struct Layer {
  Layer();
  std::string id, name;
  std::string colorHex;
  std::string mode;  // "line", "fill", "image"
  double speed{};    // mm/min
  double power{};    // percent
  int64_t passes{};
  double interval{};  // mm
  double overscan{};  // mm
  bool bidirectional{};
  double hatchAngle{};
  bool crossHatch{};
  std::string dither;
  double minPower{};
  bool invert{};
  double orvaOffset{};
  int64_t tabCount{};
  double tabWidth{};
  double zStep{};
  bool airAssist{};
  bool output{};
  bool visible{};
};

Json toJson(const Layer& layer);
// Reads a layer; missing keys keep their defaults; wrong types throw CommandError.
Layer layerFromJson(const Json& j);

struct Bed {
  double width = 400, height = 400, maxPower = 1000;
};

struct Origin {
  std::string mode = "bed";       // "bed" or "laserPosition"
  std::string anchor = "center";  // one of the nine anchors
};

struct Variables {
  int64_t serial = 1, serialStep = 1, serialDigits = 3, row = 0;
  Json mergeRows = nullptr;     // list of rows (lists of texts) or null
  Json mergeHeaders = nullptr;  // list of texts or null
  Json mergeName = nullptr;     // text or null
};

struct Document {
  Bed bed;
  std::vector<Layer> layers;
  std::vector<ShapePtr> shapes;        // drawing order
  std::vector<std::string> selection;  // in the order picked
  std::string currentLayer;
  Origin origin;
  Variables variables;
  bool selectMany = false;
  // Counters for fresh ids and revisions; never go backwards, not even on undo.
  uint64_t nextId = 1;
  uint64_t nextRev = 1;

  std::string newId(const char* prefix);
  std::string newRev();

  const Layer* layer(const std::string& id) const;
  Layer* layer(const std::string& id);
  int shapeIndex(const std::string& id) const;  // -1 when absent
  ShapePtr shape(const std::string& id) const;
};

// A fresh design: a bed, one default layer, no shapes.
Document defaultDocument();

// The design file: the whole document as JSON, pictures as Base64.
constexpr int kDesignFileVersion = 1;
Json toFileJson(const Document& doc);
// Reads a design file's JSON; throws CommandError with a sentence when it is
// not a design this engine can read, or, when `reach` requires it, when one
// of its shapes lies more than kFarthestMM off the bed. Never returns a
// half-read document.
// With `read`, the shapes were read as the file was parsed (its tree then
// holds an empty "shapes" list): see readDesignFile.
struct ShapesRead {
  std::vector<Shape> shapes;   // in the file's order
  std::exception_ptr failure;  // the first shape that could not be read
};
Document documentFromFileJson(const Json& j, Reach reach = Reach::Required, ShapesRead* read = nullptr);
// One shape as the design file holds it; its derived members are not set,
// and its "rev" is empty when the file gives none. Throws CommandError.
Shape shapeFromFileJson(const Json& j);

std::string base64Encode(std::string_view bytes);
// Throws CommandError on malformed input.
std::string base64Decode(std::string_view text);

}  // namespace orva
