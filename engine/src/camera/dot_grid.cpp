#include "camera/dot_grid.h"

#include <algorithm>
#include <cmath>

#include "burn/gcode_writer.h"
#include "command_table.h"

namespace orva {

namespace {

constexpr double kMinSide = 20, kMaxSide = 5000;  // mm
// About this many dots along the bed's longer side: enough to see the lens
// bend, few enough that each stays several pixels wide in the picture.
constexpr double kDotsAlongLongSide = 13;
constexpr int kMaxDotsPerSide = 40;
// Rings of a dot lie this far apart: a diode's spot fills the gaps.
constexpr double kRingStep = 0.25;  // mm
// Points per millimetre of a ring's circumference.
constexpr double kRingPointsPerMM = 4;

int dotsAlong(double usable, double pitch) {
  return std::clamp(int(std::lround(usable / pitch)) + 1, 3, kMaxDotsPerSide);
}

}  // namespace

double bedSideArgument(const Json& req, const char* key) {
  const double v = arg::number(req, key);
  if (v < kMinSide || v > kMaxSide)
    throw CommandError(std::string("The bed's \"") + key + "\" must be between 20 and 5000 mm.");
  return v;
}

DotGrid DotGrid::forBed(double width, double height) {
  if (!(width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide))
    throw CommandError("The bed must be between 20 and 5000 mm on each side.");
  DotGrid g;
  g.width = width;
  g.height = height;
  const double longSide = std::max(width, height), shortSide = std::min(width, height);
  const double pitch = std::clamp(longSide / kDotsAlongLongSide, 6.0, 120.0);
  g.radius = std::clamp(pitch / 20, 0.5, 2.5);
  // The wide first dot must lie whole on the bed, and the head parks 0.5 mm
  // inside the corners.
  const double margin = std::max(std::clamp(shortSide * 0.03, 3.0, 10.0), 2 * g.radius + 1);
  g.marginX = g.marginY = margin;
  g.columns = dotsAlong(width - 2 * margin, pitch);
  g.rows = dotsAlong(height - 2 * margin, pitch);
  g.pitchX = (width - 2 * margin) / (g.columns - 1);
  g.pitchY = (height - 2 * margin) / (g.rows - 1);
  return g;
}

Point DotGrid::at(size_t index) const {
  const size_t c = index % size_t(columns), r = index / size_t(columns);
  return {marginX + double(c) * pitchX, marginY + double(r) * pitchY};
}

Json DotGrid::toJson() const {
  Json points = Json::array();
  for (size_t i = 0; i < count(); ++i) {
    const Point p = at(i);
    points.push_back({p.x, p.y});
  }
  return Json{{"columns", columns},          {"rows", rows},        {"points", points},
              {"spacing", {pitchX, pitchY}}, {"dotRadius", radius}, {"markRadius", radiusOf(0)}};
}

std::string DotGrid::jobReply(double power, double speed, double maxPower) const {
  std::string head = "{\"text\":\"";
  GcodeWriter w(maxPower, {0, 0}, RotarySettings{}, Bed{width, height, maxPower}, MachineLimits{}, head);
  w.comment("Orva job: Camera calibration");
  w.raw("G21");
  w.raw("G90");
  w.laserOn();
  // Row by row, every other row backwards, so the head never crosses the bed
  // empty-handed.
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < columns; ++k) {
      const int c = r % 2 ? columns - 1 - k : k;
      const size_t index = size_t(r) * size_t(columns) + size_t(c);
      const Point centre = at(index);
      // A filled dot: rings from the outside in, then its middle.
      const double outer = radiusOf(index);
      bool first = true;
      for (double ring = outer; ring > kRingStep / 2; ring -= kRingStep) {
        const int n = std::max(8, int(std::ceil(2 * M_PI * ring * kRingPointsPerMM)));
        const Point start{centre.x + ring, centre.y};
        if (first) w.travel(start);
        else w.cut(start, power, speed);
        first = false;
        for (int i = 1; i <= n; ++i) {
          const double a = 2 * M_PI * i / n;
          w.cut({centre.x + ring * std::cos(a), centre.y + ring * std::sin(a)}, power, speed);
        }
      }
      w.cut(centre, power, speed);
    }
  }
  w.raw("M5");
  w.travel({0, 0});
  std::string out = std::move(w.out());
  out += "\",\"estimatedSeconds\":";
  appendNumber(out, w.finishEstimate());
  out += ",\"dots\":";
  out += std::to_string(count());
  out += "}";
  return out;
}

}  // namespace orva
