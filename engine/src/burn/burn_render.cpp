#include "burn/burn_render.h"

#include <algorithm>
#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

namespace orva {

namespace {
// The biggest picture the preview is given; finer requests are drawn coarser.
constexpr double kMaxPixels = 16.0e6;
// A burnt line is drawn this wide (a typical beam), never under one pixel.
constexpr double kBeamWidth = 0.12;
constexpr uint8_t kBurnRGB[3] = {0x2E, 0x17, 0x08};
constexpr uint8_t kTravelRGBA[4] = {0x00, 0x7A, 0xFF, 0x80};
}  // namespace

BurnPicture renderBurn(const PreparedBurn& burn, double ppm, bool travel) {
  const double bw = std::max(burn.bed.width, 1.0), bh = std::max(burn.bed.height, 1.0);
  ppm = std::min(ppm, std::sqrt(kMaxPixels / (bw * bh)));
  BurnPicture pic;
  pic.width = std::max(1, int(std::ceil(bw * ppm)));
  pic.height = std::max(1, int(std::ceil(bh * ppm)));
  while (double(pic.width) * pic.height > kMaxPixels * 1.01) {
    ppm *= 0.99;
    pic.width = std::max(1, int(std::ceil(bw * ppm)));
    pic.height = std::max(1, int(std::ceil(bh * ppm)));
  }
  cv::Mat dark(pic.height, pic.width, CV_8U, cv::Scalar(0));
  cv::Mat trav;
  if (travel) trav = cv::Mat(pic.height, pic.width, CV_8U, cv::Scalar(0));
  const double half = std::max(kBeamWidth * ppm, 1.0) / 2;
  const int thick = std::max(1, int(std::lround(half * 2)));
  constexpr int kShift = 4;  // sub-pixel bits for cv::line
  auto fx = [&](double x) { return x * ppm; };
  auto fy = [&](double y) { return (bh - y) * ppm; };
  auto sub = [&](double v) { return int(std::lround(v * (1 << kShift))); };

  double px = 0, py = 0;
  burn.forEachMove([&](const BurnMove& m) {
    const double x = m.x / 1000.0, y = m.y / 1000.0, power = m.power / 1000.0;
    const int kind = m.kind;
    if (power > 0) {
      const uint8_t a = uint8_t(std::lround(255 * std::clamp(0.25 + 0.75 * power, 0.0, 1.0)));
      if (y == py) {
        // Scan lines: fill the rows the beam covers, keeping the darkest value.
        const double yc = fy(y);
        const int r0 = std::max(0, int(std::floor(yc - half))),
                  r1 = std::min(pic.height - 1, int(std::ceil(yc + half)) - 1);
        const int c0 = std::max(0, int(std::floor(fx(std::min(x, px))))),
                  c1 = std::min(pic.width - 1, int(std::ceil(fx(std::max(x, px)))) - 1);
        for (int r = r0; r <= r1; ++r) {
          uint8_t* row = dark.ptr<uint8_t>(r);
          for (int c = c0; c <= c1; ++c) row[c] = std::max(row[c], a);
        }
      } else {
        cv::line(dark, cv::Point(sub(fx(px)), sub(fy(py))), cv::Point(sub(fx(x)), sub(fy(y))), cv::Scalar(a), thick,
                 cv::LINE_8, kShift);
      }
    } else if (travel && kind == 0) {
      cv::line(trav, cv::Point(sub(fx(px)), sub(fy(py))), cv::Point(sub(fx(x)), sub(fy(y))), cv::Scalar(255), 1,
               cv::LINE_8, kShift);
    }
    px = x;
    py = y;
  });
  pic.rgba.assign(size_t(pic.width) * size_t(pic.height) * 4, 0);
  for (int r = 0; r < pic.height; ++r) {
    const uint8_t* d = dark.ptr<uint8_t>(r);
    const uint8_t* t = travel ? trav.ptr<uint8_t>(r) : nullptr;
    uint8_t* o = pic.rgba.data() + size_t(r) * size_t(pic.width) * 4;
    for (int c = 0; c < pic.width; ++c, o += 4) {
      if (d[c]) {
        o[0] = kBurnRGB[0];
        o[1] = kBurnRGB[1];
        o[2] = kBurnRGB[2];
        o[3] = d[c];
      } else if (t && t[c]) {
        std::copy_n(kTravelRGBA, 4, o);
      }
    }
  }
  return pic;
}

}  // namespace orva
