#pragma once
// An image shape of a design, as the burn tests put photos on the bed: the
// picture as PNG, untoned, at `x, y` and `w × h` millimetres.
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <nlohmann/json.hpp>

#include "document.h"

namespace orva::test {

inline std::string pngOf(const cv::Mat& m) {
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  return std::string(png.begin(), png.end());
}

inline nlohmann::json imageShape(const std::string& id, const std::string& layer, const cv::Mat& m, double x, double y,
                                 double w, double h) {
  return {
      {"id", id},
      {"rev", "r" + id},
      {"kind", "image"},
      {"name", "Photo"},
      {"layer", layer},
      {"placement", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", 0}}},
      {"localSize", {w, h}},
      {"lines", nlohmann::json::array()},
      {"picture",
       {{"format", "png"}, {"pixelWidth", m.cols}, {"pixelHeight", m.rows}, {"data", orva::base64Encode(pngOf(m))}}},
      {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}};
}

}  // namespace orva::test
