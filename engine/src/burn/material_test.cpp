/*
 * Builds a document holding a grid of squares, each burned at its own pairing of power and speed.
 * The settings come from JSON, where a missing number keeps its default. Powers are spread over
 * the rows and speeds over the columns, and each pair becomes a layer with one square on it.
 * Labels, when wanted, are drawn as strokes from a small built-in font and gathered into one shape
 * on a last layer of their own.
 */
#include "burn/material_test.h"

#include <algorithm>
#include <cmath>

#include "burn/gcode_writer.h"
#include "command_table.h"

namespace orva {

namespace {

// Room left of the grid for the power labels and above it for the speeds.
constexpr double kLabelMarginX = 12, kLabelMarginY = 6.5;
// Label digits: height, and the clearance between the grid and the speed labels.
constexpr double kLabelHeight = 3, kLabelClearance = 2;

// A small single-stroke font for the labels, on a 4 × 6 grid per glyph.
using Glyph = std::vector<std::vector<double>>;
// Strokes are flat lists of x, y pairs: {1, 5, 2, 6, 2, 0} runs from (1, 5) to (2, 6) to (2, 0).
// The tables are static, so the returned pointer stays valid; characters other than digits and %
// give null, which addText() skips.
const Glyph* glyph(char c) {
  static const Glyph digits[10] = {
      {{0, 0, 4, 0, 4, 6, 0, 6, 0, 0}},
      {{1, 5, 2, 6, 2, 0}, {1, 0, 3, 0}},
      {{0, 6, 4, 6, 4, 3, 0, 3, 0, 0, 4, 0}},
      {{0, 6, 4, 6, 4, 0, 0, 0}, {0, 3, 4, 3}},
      {{0, 6, 0, 3, 4, 3}, {4, 6, 4, 0}},
      {{4, 6, 0, 6, 0, 3, 4, 3, 4, 0, 0, 0}},
      {{4, 6, 0, 6, 0, 0, 4, 0, 4, 3, 0, 3}},
      {{0, 6, 4, 6, 4, 0}},
      {{0, 0, 4, 0, 4, 6, 0, 6, 0, 0}, {0, 3, 4, 3}},
      {{4, 3, 0, 3, 0, 6, 4, 6, 4, 0, 0, 0}},
  };
  static const Glyph percent = {{0, 0, 4, 6}, {0, 5, 1, 5, 1, 6, 0, 6, 0, 5}, {3, 0, 4, 0, 4, 1, 3, 1, 3, 0}};
  if (c >= '0' && c <= '9') return &digits[c - '0'];
  if (c == '%') return &percent;
  return nullptr;
}
constexpr double kAdvance = 5;  // glyph grid units from one glyph to the next

double textWidth(const std::string& t, double unit) { return t.empty() ? 0 : (kAdvance * double(t.size()) - 1) * unit; }

void addText(std::vector<Polyline>& out, const std::string& t, double x, double y, double unit,
             const std::string& layer) {
  for (size_t i = 0; i < t.size(); ++i) {
    const Glyph* g = glyph(t[i]);
    // The position comes from i, so a character without a glyph still takes up its advance.
    if (!g) continue;
    for (const auto& stroke : *g) {
      Polyline p;
      p.layer = layer;
      for (size_t k = 0; k + 1 < stroke.size(); k += 2) {
        p.points.push_back(x + (double(i) * kAdvance + stroke[k]) * unit);
        p.points.push_back(y + stroke[k + 1] * unit);
      }
      out.push_back(std::move(p));
    }
  }
}

std::string number(double v) {
  std::string s;
  appendFixed3(s, v);
  return s;
}

ShapePtr shapeOf(Document& d, std::vector<Polyline> lines, const std::string& name) {
  Shape s;
  s.id = d.newId("S");
  s.rev = d.newRev();
  s.kind = "path";
  s.name = name;
  Point at;
  s.geometry = makeGeometry(std::move(lines), &at);
  // Reads the geometry and the point handed to makeGeometry(), so it has to come after that call.
  s.placement = {at.x, at.y, s.geometry->width, s.geometry->height, 0};
  return finish(std::move(s));
}

// A missing or null key gives the fallback; a value of another type stops the command.
double numberIn(const Json& j, const char* key, double fallback) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw CommandError(std::string("The material test's \"") + key + "\" must be a number.");
  return it->get<double>();
}

}  // namespace

MaterialTest materialTestFromJson(const Json& j) {
  if (!j.is_object()) throw CommandError("The material test settings must be a map.");
  MaterialTest t;
  auto mode = j.find("mode");
  if (mode != j.end() && mode->is_string()) t.mode = mode->get<std::string>() == "line" ? "line" : "fill";
  t.powerMin = numberIn(j, "powerMin", t.powerMin);
  t.powerMax = numberIn(j, "powerMax", t.powerMax);
  // The cast drops fractions (4.9 becomes 4); testSteps() later holds the count to 1 to 10.
  t.powerSteps = int64_t(numberIn(j, "powerSteps", double(t.powerSteps)));
  t.speedMin = numberIn(j, "speedMin", t.speedMin);
  t.speedMax = numberIn(j, "speedMax", t.speedMax);
  t.speedSteps = int64_t(numberIn(j, "speedSteps", double(t.speedSteps)));
  t.cellSize = numberIn(j, "cellSize", t.cellSize);
  t.gap = std::max(0.0, numberIn(j, "gap", t.gap));
  t.interval = numberIn(j, "interval", t.interval);
  t.passes = std::clamp<int64_t>(int64_t(numberIn(j, "passes", double(t.passes))), 1, 10);
  auto labels = j.find("labels");
  if (labels != j.end() && labels->is_boolean()) t.labels = labels->get<bool>();
  t.labelPower = numberIn(j, "labelPower", t.labelPower);
  t.labelSpeed = numberIn(j, "labelSpeed", t.labelSpeed);
  if (!(t.cellSize > 0)) throw CommandError("The material test's squares must be bigger than zero.");
  if (!(t.interval > 0)) t.interval = 0.1;
  return t;
}

// Both ends are included and the values rounded to whole numbers: 5 steps from 10 to 100 give 10,
// 33, 55, 78 and 100. A single step returns `first` unrounded, which also avoids dividing by count
// - 1 = 0. A range narrower than the count repeats values.
std::vector<double> testSteps(int64_t count, double first, double last) {
  count = std::clamp<int64_t>(count, 1, 10);
  if (count == 1) return {first};
  std::vector<double> out;
  for (int64_t i = 0; i < count; ++i) out.push_back(std::round(first + double(i) * (last - first) / double(count - 1)));
  return out;
}

Document materialTestDesign(const MaterialTest& t, const Bed& bed) {
  Document d;
  d.bed = bed;
  d.origin = {"laserPosition", "bottomLeft"};
  const auto powers = testSteps(t.powerSteps, t.powerMin, t.powerMax);
  const auto speeds = testSteps(t.speedSteps, t.speedMin, t.speedMax);
  // With labels, squares of 10 mm and a gap of 2, the third column starts at 12 + 2 · 12 = 36.
  const double x0 = t.labels ? kLabelMarginX : 0, pitch = t.cellSize + t.gap;
  for (size_t i = 0; i < powers.size(); ++i) {
    for (size_t j = 0; j < speeds.size(); ++j) {
      Layer l;
      l.id = d.newId("L");
      l.name = number(powers[i]) + " % at " + number(speeds[j]) + " mm/min";
      l.mode = t.mode;
      l.power = std::clamp(powers[i], 0.0, 100.0);
      l.speed = std::max(1.0, speeds[j]);
      l.passes = t.passes;
      l.interval = t.interval;
      l.overscan = 2.5;
      l.bidirectional = true;
      l.tabCount = 0;
      d.layers.push_back(l);
      const double x = x0 + double(j) * pitch, y = double(i) * pitch, s = t.cellSize;
      Polyline sq{{x, y, x + s, y, x + s, y + s, x, y + s}, l.id, true, {}};
      d.shapes.push_back(shapeOf(d, {sq}, l.name));
    }
  }
  if (t.labels) {
    Layer l;
    l.id = d.newId("L");
    l.name = "Labels";
    l.mode = "line";
    l.power = std::clamp(t.labelPower, 0.0, 100.0);
    l.speed = std::max(1.0, t.labelSpeed);
    d.layers.push_back(l);
    std::vector<Polyline> lines;
    // Power labels start at the test's left edge, so its corner is (0, 0).
    const double powerUnit = std::min(kLabelHeight, t.cellSize) / 6;
    for (size_t i = 0; i < powers.size(); ++i) {
      std::string text = number(powers[i]) + "%";
      // Keeps the text within 11 mm, 1 mm clear of the grid: "100%" can stay at 0.5 mm a unit,
      // since 11 / 19 is larger, but "12.5%" has 24 units and drops to about 0.458.
      double unit = std::min(powerUnit, (kLabelMarginX - 1) / (kAdvance * double(text.size()) - 1));
      addText(lines, text, 0, double(i) * pitch + (t.cellSize - 6 * unit) / 2, unit, l.id);
    }
    const double top = double(powers.size()) * t.cellSize + double(powers.size() - 1) * t.gap;
    for (size_t j = 0; j < speeds.size(); ++j) {
      std::string text = number(speeds[j]);
      // A speed label is never wider than its square: "3000" over 5 mm gets 5 / 19, about 0.263 mm
      // a unit, and so stands about 1.6 mm high.
      double unit = std::min(kLabelHeight / 6, t.cellSize / (kAdvance * double(text.size()) - 1));
      const double w = textWidth(text, unit);
      addText(lines, text, x0 + double(j) * pitch + (t.cellSize - w) / 2, top + kLabelClearance, unit, l.id);
    }
    d.shapes.push_back(shapeOf(d, std::move(lines), "Labels"));
  }
  // testSteps() returns at least one value, so a first layer exists even when zero steps were
  // asked for.
  d.currentLayer = d.layers.front().id;
  return d;
}

}  // namespace orva
