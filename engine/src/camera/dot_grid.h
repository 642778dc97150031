#pragma once
// The grid of dots the laser burns for lining up the camera: evenly spaced
// rows from the front-left corner, row by row. The first dot (front left) is
// burned twice as wide as the others, so the grid can be told apart from
// itself turned half round when the camera is mounted any way up.

#include <string>
#include <vector>

#include "document.h"
#include "json.h"

namespace orva {

class DotGrid {
 public:
  // Throws CommandError for a bed that is not a sensible size.
  static DotGrid forBed(double width, double height);

  int columns = 0, rows = 0;
  double width = 0, height = 0;     // the bed, mm
  double marginX = 0, marginY = 0;  // first dot's distance from the left and the front edge
  double pitchX = 0, pitchY = 0;
  double radius = 0;  // of an ordinary dot; the first is twice as wide

  size_t count() const { return size_t(columns) * size_t(rows); }
  Point at(size_t index) const;
  double radiusOf(size_t index) const { return index == 0 ? 2 * radius : radius; }

  // The "cameraGrid" reply.
  Json toJson() const;
  // The "cameraDotsJob" reply {text, estimatedSeconds, dots}: power in
  // percent, speed in mm/min, maxPower the S value of full power.
  std::string jobReply(double power, double speed, double maxPower) const;
};

// Reads a bed side argument ("width", "height") with a sentence for nonsense.
double bedSideArgument(const Json& req, const char* key);

}  // namespace orva
