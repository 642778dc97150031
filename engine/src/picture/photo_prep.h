#pragma once
// Makes a photograph ready to engrave: "photo" (tones spread, detail lifted),
// "sketch" (a soft pencil drawing) or "lineArt" (black lines on white).

#include <string>

#include <opencv2/core.hpp>

namespace orva {

// True for the three style names.
bool isPhotoStyle(const std::string& style);

// `grey` 8-bit; `detail` 0..1. Filter sizes follow the picture's size, so a
// small preview looks like the full-size result. Returns 8-bit grey.
cv::Mat preparePhoto(const cv::Mat& grey, const std::string& style, double detail);

}  // namespace orva
