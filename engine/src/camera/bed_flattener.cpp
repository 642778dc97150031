/*
 * Draws the bed from above by looking up, for each output pixel, which camera pixel shows that
 * spot. The lookup table is slow to build, so it is kept by model, bed, surface and scale in a
 * short list shared between threads under a mutex. A call takes its table from that list or builds
 * one, then a single remap draws the frame. The scale is chosen beforehand, since it sets the
 * output size and is part of the key.
 */
#include "camera/bed_flattener.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>

#include <opencv2/imgproc.hpp>

namespace orva {

namespace {

// The map is worked out exactly on a coarse lattice of this many output
// pixels and filled in between: the lens bends far too gently to notice.
constexpr int kCoarse = 8;
// Finer than this is finer than any camera sees the bed.
constexpr double kMaxScale = 5;
constexpr size_t kKeptMaps = 3;

struct MapKey {
  CameraModel model;
  double width, height, surface, scale;
  bool operator==(const MapKey& o) const {
    return model == o.model && width == o.width && height == o.height && surface == o.surface && scale == o.scale;
  }
};

struct PixelMap {
  MapKey key;
  cv::Mat fixed, fraction;  // cv::convertMaps' fast form
};

std::shared_ptr<const PixelMap> makeMap(const MapKey& key) {
  const int ow = std::max(1, int(std::lround(key.width * key.scale)));
  const int oh = std::max(1, int(std::lround(key.height * key.scale)));
  // One lattice point more than there are cells, so that gx + 1 and gy + 1 below stay inside: 1000
  // pixels make 125 cells and 126 points, and pixel 999 blends points 124 and 125.
  const int gw = (ow + kCoarse - 1) / kCoarse + 1, gh = (oh + kCoarse - 1) / kCoarse + 1;
  cv::Mat coarse(gh, gw, CV_32FC2);
  const double sx = key.width / ow, sy = key.height / oh;
  for (int gy = 0; gy < gh; ++gy) {
    for (int gx = 0; gx < gw; ++gx) {
      const double u = gx * kCoarse, v = gy * kCoarse;
      cv::Point2d px;
      const Point bed{(u + 0.5) * sx, key.height - (v + 0.5) * sy};
      // NaN spreads through the blend even at weight 0, so a cell with one unseen corner comes out
      // transparent as a whole.
      if (!key.model.pictureOf(bed, key.surface, px)) px = {NAN, NAN};
      coarse.at<cv::Vec2f>(gy, gx) = cv::Vec2f(float(px.x), float(px.y));
    }
  }
  cv::Mat map(oh, ow, CV_32FC2);
  for (int v = 0; v < oh; ++v) {
    const int gy = v / kCoarse;
    const float fy = float(v - gy * kCoarse) / kCoarse;
    const cv::Vec2f* r0 = coarse.ptr<cv::Vec2f>(gy);
    const cv::Vec2f* r1 = coarse.ptr<cv::Vec2f>(gy + 1);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(v);
    for (int u = 0; u < ow; ++u) {
      const int gx = u / kCoarse;
      const float fx = float(u - gx * kCoarse) / kCoarse;
      const cv::Vec2f a = r0[gx] * (1 - fx) + r0[gx + 1] * fx;
      const cv::Vec2f b = r1[gx] * (1 - fx) + r1[gx + 1] * fx;
      cv::Vec2f p = a * (1 - fy) + b * fy;
      // Unseen (behind the lens's reach): far outside the frame.
      if (!std::isfinite(p[0]) || !std::isfinite(p[1])) p = cv::Vec2f(-30000.f, -30000.f);
      // The fast form holds whole pixels as 16-bit integers, so positions must stay within their
      // range.
      p[0] = std::clamp(p[0], -30000.f, 30000.f);
      p[1] = std::clamp(p[1], -30000.f, 30000.f);
      out[u] = p;
    }
  }
  auto m = std::make_shared<PixelMap>();
  m->key = key;
  cv::convertMaps(map, cv::noArray(), m->fixed, m->fraction, CV_16SC2);
  return m;
}

std::shared_ptr<const PixelMap> mapFor(const MapKey& key) {
  static std::mutex mutex;
  static std::list<std::shared_ptr<const PixelMap>> kept;
  {
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if ((*it)->key == key) {
        // Moved to the front, so that the map dropped from the back is the one unused longest.
        kept.splice(kept.begin(), kept, it);
        return kept.front();
      }
  }
  auto made = makeMap(key);  // outside the lock: other frames go on meanwhile
  std::lock_guard lock(mutex);
  kept.push_front(made);
  while (kept.size() > kKeptMaps) kept.pop_back();
  return made;
}

}  // namespace

cv::Mat BedFlattener::flatten(const cv::Mat& rgba, const CameraModel& model, double width, double height,
                              double surface, double scale) {
  // The shared pointer keeps the map alive through the remap even if another thread drops it from
  // the list.
  auto map = mapFor({model, width, height, surface, scale});
  cv::Mat out;
  cv::remap(rgba, out, map->fixed, map->fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
  return out;
}

double BedFlattener::scaleFor(const CameraModel& model, double width, double height, double maxPixels) {
  const double seen = model.pixelsPerMM(width, height);
  // A 400 × 400 mm bed within 1.5 million pixels gives sqrt(9.375), about 3.06 pixels per mm.
  const double fit = std::sqrt(maxPixels / (width * height));
  return std::clamp(std::min(seen, fit), 0.05, std::min(kMaxScale, fit));
}

}  // namespace orva
