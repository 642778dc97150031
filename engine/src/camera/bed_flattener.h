#pragma once
// Draws a camera frame onto the bed as seen straight from above, true to
// size: `scale` pixels per millimetre, the first row at the back of the bed
// (y = height), parts the camera does not see left transparent.
//
// The pixel map for a camera, bed and surface is kept for the next frame:
// the underlay flattens frame after frame with the same model.

#include <opencv2/core.hpp>

#include "camera/camera_model.h"

namespace orva {

class BedFlattener {
 public:
  // `rgba` is an 8-bit RGBA frame of the model's size.
  static cv::Mat flatten(const cv::Mat& rgba, const CameraModel& model, double width, double height, double surface,
                         double scale);

  // Pixels per mm of a flattened picture: about as fine as the camera sees
  // the bed, within `maxPixels` for the whole bed.
  static double scaleFor(const CameraModel& model, double width, double height, double maxPixels);
};

}  // namespace orva
