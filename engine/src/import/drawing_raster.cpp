/*
 * Paints a drawing onto an opaque white picture, in path order, so later elements cover earlier
 * ones. The page, or the paths' own extent when there is no full page size, sets the scale; each
 * run of paths sharing an element is then filled together and stroked.
 */
#include "import/drawing_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "command_table.h"
#include "document.h"

namespace orva {
namespace {

// Red comes first: "#FFA500" gives 255, 165, 0. The text must not be empty, since its first
// character is skipped.
cv::Scalar rgba(const std::string& hex) {
  const long v = std::strtol(hex.c_str() + 1, nullptr, 16);
  return cv::Scalar(double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF), 255);
}

}  // namespace

cv::Mat renderDrawing(const Drawing& d, double pixelsPerMm, int maxSide) {
  Bounds box;
  if (d.pageWidth > 0 && d.pageHeight > 0) {
    box.add(Point{0, 0});
    box.add(Point{d.pageWidth, d.pageHeight});
  } else {
    for (const auto& p : d.paths)
      for (size_t i = 0; i + 1 < p.points.size(); i += 2) box.add(Point{p.points[i], p.points[i + 1]});
  }
  if (box.empty || box.width <= 0 || box.height <= 0)
    throw CommandError("This drawing is empty, so there is no picture to make.");
  // The longer side sets the cap: 500 mm at 10 pixels per mm with a maxSide of 4000 drops to 8.
  const double scale = std::min(pixelsPerMm, maxSide / std::max(box.width, box.height));
  const int w = std::max(1, int(std::lround(box.width * scale))), h = std::max(1, int(std::lround(box.height * scale)));
  cv::Mat out(h, w, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  // Fixed-point coordinates keep thin details where whole pixels would not.
  constexpr int kShift = 4;
  const double fix = double(1 << kShift);
  auto toPixels = [&](const DrawnPath& p) {
    std::vector<cv::Point> pts;
    pts.reserve(p.points.size() / 2);
    // Rows count downwards while y points up, so heights are measured from the box's top. With
    // four fraction bits, 2.5 pixels becomes 40.
    for (size_t i = 0; i + 1 < p.points.size(); i += 2)
      pts.emplace_back(int(std::lround((p.points[i] - box.x) * scale * fix)),
                       int(std::lround((box.top() - p.points[i + 1]) * scale * fix)));
    return pts;
  };
  size_t i = 0;
  while (i < d.paths.size()) {
    size_t j = i;
    while (j < d.paths.size() && d.paths[j].element == d.paths[i].element) ++j;
    const DrawnPath& first = d.paths[i];
    if (!first.fill.empty()) {
      // All outlines go into one call, so an inner one cuts a hole; filled singly, it would be
      // painted over.
      std::vector<std::vector<cv::Point>> polys;
      for (size_t k = i; k < j; ++k) polys.push_back(toPixels(d.paths[k]));
      cv::fillPoly(out, polys, rgba(first.fill), cv::LINE_AA, kShift);
    }
    if (!first.stroke.empty()) {
      // Thickness is in whole pixels, without the shift; at least 1 keeps hairlines visible.
      const int thickness = std::clamp(int(std::lround(first.strokeWidth * scale)), 1, 1000);
      for (size_t k = i; k < j; ++k) {
        std::vector<std::vector<cv::Point>> poly{toPixels(d.paths[k])};
        cv::polylines(out, poly, d.paths[k].closed, rgba(first.stroke), thickness, cv::LINE_AA, kShift);
      }
    }
    i = j;
  }
  return out;
}

}  // namespace orva
