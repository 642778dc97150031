#pragma once
// Solves the camera from dots whose places on the bed are known: the lens
// (focal length and radial distortion, the optical centre held at the
// middle of the frame, which one flat view cannot tell apart from a tilt)
// and where the camera hangs above the bed. A camera looking almost straight
// down leaves its focal length and height open (any height with a lens to
// match shows the bed the same); the bed is mapped just as well, and the
// model says the height is not known.

#include <vector>

#include <opencv2/core.hpp>

#include "camera/camera_model.h"

namespace orva {

struct LineUp {
  CameraModel model;
  size_t dots = 0;   // dots the solution rests on (strays left out)
  double rmsMM = 0;  // how far the found dots lie from where the model puts them, on the bed
};

// At least this many dots are needed.
constexpr size_t kMinLineUpDots = 12;

// `bed` and `pixels` pair up; throws CommandError when the dots cannot carry
// a solution.
LineUp solveLineUp(const std::vector<Point>& bed, const std::vector<cv::Point2d>& pixels, int width, int height);

}  // namespace orva
