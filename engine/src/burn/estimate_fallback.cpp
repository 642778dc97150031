// Stand-in for the planner-based estimate until it is linked in: time at the
// programmed feeds and the rapid rate, without acceleration. The linker
// prefers the real definition whenever it is present.
#include <cmath>

#include "gcode/estimate.h"

namespace orva {

__attribute__((weak)) double estimateSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits,
                                             double startX, double startY) {
  double t = 0, x = startX, y = startY;
  for (const auto& m : moves) {
    const double len = std::hypot(m.x - x, m.y - y);
    const double feed = m.rapid ? limits.rapidRate : m.feed;
    if (feed > 0) t += len / feed * 60.0;
    x = m.x;
    y = m.y;
  }
  return t;
}

}  // namespace orva
