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
  // The controller empties its planner before this move (M3/M4/M5 switched,
  // S changed on a line without motion, a dwell): the head comes to rest.
  bool stopBefore = false;
  double dwellSeconds = 0;  // G4 before this move (implies stopBefore)
};

struct MachineLimits {
  double rapidRate = 6000;         // mm/min (GRBL $110/$111)
  double acceleration = 1000;      // mm/s² (GRBL $120/$121)
  double junctionDeviation = 0.01; // mm (GRBL $11)
  // Moves the planner holds at once, the running one included (GRBL 1.1 on
  // an ATmega328p: 15). The head must always be able to stop within them,
  // which is what slows short raster moves. 0: no limit.
  int plannerBlocks = 15;
};

// Seconds for the moves, starting at rest at `startX, startY`, ending at rest.
double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits, double startX = 0,
                       double startY = 0);

}  // namespace orva
