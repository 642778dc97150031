#include "picture/photo_prep.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace orva {

bool isPhotoStyle(const std::string& s) { return s == "photo" || s == "sketch" || s == "lineArt"; }

cv::Mat preparePhoto(const cv::Mat& grey, const std::string& style, double detail) {
  CV_Assert(grey.type() == CV_8U);
  detail = std::clamp(std::isfinite(detail) ? detail : 0.5, 0.0, 1.0);
  // One "unit" of filter size per 1000 pixels of the longer side.
  const double unit = std::max(grey.cols, grey.rows) / 1000.0;
  cv::Mat out;
  if (style == "photo") {
    // Local contrast spreads the tones, then an unsharp mask lifts detail.
    auto clahe = cv::createCLAHE(1.0 + 3.0 * detail, cv::Size(8, 8));
    cv::Mat spread;
    clahe->apply(grey, spread);
    cv::Mat blurred;
    cv::GaussianBlur(spread, blurred, cv::Size(), std::max(0.8, 2.0 * unit));
    const double amount = 0.3 + 1.2 * detail;
    cv::addWeighted(spread, 1 + amount, blurred, -amount, 0, out);
  } else if (style == "sketch") {
    // Colour dodge of the picture by its blurred negative: flat areas go
    // white, edges stay as pencil strokes.
    cv::Mat negative = 255 - grey, blurred;
    cv::GaussianBlur(negative, blurred, cv::Size(), std::max(0.8, (2.0 + 10.0 * (1 - detail)) * unit));
    cv::Mat g32, b32;
    grey.convertTo(g32, CV_32F);
    blurred.convertTo(b32, CV_32F);
    cv::Mat dodge = g32 * 256.0 / (256.0 - b32);
    cv::min(dodge, 255.0, dodge);
    // Darker strokes with more detail.
    cv::pow(dodge / 255.0, 1.5 + 1.5 * detail, dodge);
    dodge.convertTo(out, CV_8U, 255.0);
  } else {
    // Line art: a local threshold on a lightly smoothed picture.
    cv::Mat smooth;
    const int median = std::max(3, int(std::lround(2 * unit)) | 1);
    cv::medianBlur(grey, smooth, std::min(median, 7));
    int block = int(std::lround((31 - 20 * detail) * unit)) | 1;
    block = std::max(block, 3);
    const double c = 4 + 10 * (1 - detail);
    cv::adaptiveThreshold(smooth, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block, c);
  }
  return out;
}

}  // namespace orva
