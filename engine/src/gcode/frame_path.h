#pragma once
// Framing: where the design will burn (its box and the convex outline of what
// burns, placed at the laser when the job starts there), and the G-code that
// traces it on the machine.

#include <optional>
#include <string>
#include <vector>

#include "document.h"

namespace orva {

struct FrameOutline {
  std::optional<Bounds> box;   // none: nothing burns, or the laser's place is needed and unknown
  std::vector<Point> outline;  // convex, counter-clockwise; empty with no box
};

// What burns of the design: the box is the view's burn bounds, the outline
// the hull of every line on a layer with output on (and the corners of such
// pictures). In the origin mode "laserPosition" both are moved so the chosen
// anchor of the box lies at `laserPosition`.
FrameOutline frameOutline(const Document& doc, const std::optional<Point>& laserPosition);

struct FrameRequest {
  double power = 0;    // fraction of full power, 0..1
  double maxS = 1000;  // S of full power
  double feed = 3000;  // mm/min
  std::optional<Bounds> bed;
  std::optional<Point> returnTo;
  std::vector<Point> path;  // the box's corners or the outline, closed by the trace
};

// The G-code lines that trace `path` once round at `feed` (laser on with M4
// at the given power, or off at 0), kept within the bed when it is known,
// ending at `returnTo` when given. Throws CommandError when a line would be
// longer than GRBL accepts.
std::vector<std::string> frameLines(const FrameRequest& request);

}  // namespace orva
