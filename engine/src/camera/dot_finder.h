#pragma once
// Finds the burned calibration dots in one camera picture and tells which
// dot of the grid each one is. The dots are small dark marks: a picture of the
// card before burning, when there is one, is taken away first so that marks
// the card already had count for nothing. Which dot is which comes from the
// dots' neighbours (the grid is walked outwards from the middle of the
// picture, so a bent lens or a tilted camera does not lose the count) and
// from the grid's wide first dot.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/dot_grid.h"

namespace orva {

class DotFinder {
 public:
  explicit DotFinder(const DotGrid& grid) : grid_(grid) {}

  // `grey` and `before` (empty when there is none) are 8-bit pictures of one
  // size. The answer holds one entry per grid dot, in the grid's order.
  std::vector<std::optional<cv::Point2d>> find(const cv::Mat& grey, const cv::Mat& before) const;

  // A dark mark in a picture: its centre, finer than a pixel, and its area in pixels.
  struct Blob {
    cv::Point2d at;
    double area = 0;
  };

 private:
  std::vector<Blob> blobs(const cv::Mat& grey, const cv::Mat& before) const;

  const DotGrid& grid_;
};

}  // namespace orva
