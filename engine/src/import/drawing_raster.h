#pragma once
// Draws an imported drawing into a picture, for drawings chosen as pictures.

#include <opencv2/core.hpp>

#include "import/drawing.h"

namespace orva {

// The drawing's page (or, without one, the box of its paths) as 8-bit RGBA
// on white, at `pixelsPerMm` but never more than `maxSide` pixels on the
// longer side. Fills keep their holes; strokes keep their width.
cv::Mat renderDrawing(const Drawing& drawing, double pixelsPerMm = 10, int maxSide = 4000);

}  // namespace orva
