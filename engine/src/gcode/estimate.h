#pragma once
// How long GRBL really takes for a sequence of moves: its own planner
// (per-axis acceleration, junction deviation, trapezoid per block), so the
// burn preview's estimate matches the controller.

#include <vector>

namespace orva {

struct MotionMove {
  double x = 0, y = 0;  // end point, mm (absolute)
  double feed = 0;      // mm/min; ignored for rapids
  bool rapid = false;   // G0: at the machine's rapid rate
};

struct MachineLimits {
  double rapidRate = 6000;         // mm/min (GRBL $110/$111)
  double acceleration = 1000;      // mm/s² (GRBL $120/$121)
  double junctionDeviation = 0.01; // mm (GRBL $11)
};

// Seconds for the moves, starting at rest at `startX, startY`, ending at rest.
double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits, double startX = 0,
                       double startY = 0);

}  // namespace orva
