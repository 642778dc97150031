#pragma once
// Outlines of the dark (or light) parts of a picture, through potrace.

#include <vector>

#include <opencv2/core.hpp>

namespace orva {

struct TraceSettings {
  double threshold = 0.5;   // 0..1: darker than this is traced
  bool invert = false;      // trace the lighter parts instead
  double smoothing = 0.75;  // potrace's corner threshold: higher rounds more corners
  double minimumArea = 4;   // specks smaller than this many pixels are dropped
};

// Closed outlines in a frame of `width` × `height` millimetres laid over the
// picture (y up). Holes come as outlines of their own, so an even-odd fill of
// all of them shows the traced parts. Throws CommandError when potrace fails
// or the result is too big.
std::vector<std::vector<double>> traceOutlines(const cv::Mat& grey, const TraceSettings& settings, double width,
                                               double height);

}  // namespace orva
