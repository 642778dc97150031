#include "camera/material_finder.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "camera/bed_flattener.h"
#include "command_table.h"
#include "grbl/number_format.h"

namespace orva {

namespace {

constexpr double kMaxPixels = 2e6;
// A change of colour this large (natural log of the channels' ratios, about
// the change of brightness) is material, not shade.
constexpr double kColourChange = 0.12;
// Brighter than the empty bed by this much is material; darker by more than
// a shadow's usual depth, too.
constexpr double kBrighter = 0.18, kDarker = -1.2;
// Smaller changes are taken for dust or a hand's edge.
constexpr double kMinArea = 400;  // mm²
// A change over more than this share of the view is no material.
constexpr double kWholeView = 0.9;
// An outline filling this share of its turned box is a rectangle.
constexpr double kRectangular = 0.92;

cv::Mat disc(int radius) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * radius + 1, 2 * radius + 1}); }

}  // namespace

std::optional<FoundMaterial> MaterialFinder::find(const cv::Mat& empty, const cv::Mat& now) const {
  const double scale = BedFlattener::scaleFor(model_, width_, height_, kMaxPixels);
  const cv::Mat e = BedFlattener::flatten(empty, model_, width_, height_, surface_, scale);
  const cv::Mat n = BedFlattener::flatten(now, model_, width_, height_, surface_, scale);
  cv::Mat ef, nf;
  e.convertTo(ef, CV_32FC4);
  n.convertTo(nf, CV_32FC4);
  cv::Mat eb, nb;
  cv::GaussianBlur(ef, eb, {5, 5}, 0);
  cv::GaussianBlur(nf, nb, {5, 5}, 0);
  cv::Mat mask(e.rows, e.cols, CV_8U, cv::Scalar(0));
  size_t seen = 0;
  for (int y = 0; y < e.rows; ++y) {
    const cv::Vec4f* a = eb.ptr<cv::Vec4f>(y);
    const cv::Vec4f* b = nb.ptr<cv::Vec4f>(y);
    uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < e.cols; ++x) {
      if (a[x][3] < 254 || b[x][3] < 254) continue;  // outside the camera's view
      ++seen;
      double lr[3], mean = 0;
      for (int c = 0; c < 3; ++c) {
        lr[c] = std::log((b[x][c] + 10.0) / (a[x][c] + 10.0));
        mean += lr[c] / 3;
      }
      double colour = 0;
      for (double v : lr) colour = std::max(colour, std::abs(v - mean));
      if (colour > kColourChange || mean > kBrighter || mean < kDarker) m[x] = 255;
    }
  }
  // Material never covers everything the camera sees: the light changed or
  // the camera moved since the empty bed was taken.
  if (seen == 0) throw CommandError("The camera doesn't see the bed: line up the camera again.");
  if (double(cv::countNonZero(mask)) > kWholeView * double(seen))
    throw CommandError(
        "Almost everything the camera sees looks different from the empty bed, so the light or the camera has changed. "
        "Take the material off, remember the empty bed again, then find the material.");
  // Flecks away, then the material's own grain and print closed up.
  const int px = std::max(1, int(std::lround(scale)));
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, disc(px));
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, disc(3 * px));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  const std::vector<cv::Point>* largest = nullptr;
  double largestArea = 0;
  for (const auto& c : contours) {
    const double a = cv::contourArea(c);
    if (a > largestArea) {
      largestArea = a;
      largest = &c;
    }
  }
  const double area = largestArea / (scale * scale);
  if (!largest || area < kMinArea) return std::nullopt;

  const double sx = width_ / e.cols, sy = height_ / e.rows;
  auto toBed = [&](cv::Point p) { return Point{(p.x + 0.5) * sx, height_ - (p.y + 0.5) * sy}; };
  std::vector<Point> bed;
  bed.reserve(largest->size());
  for (const auto& p : *largest) bed.push_back(toBed(p));
  FoundMaterial f;
  f.box = OrientedBox::around(bed);
  f.area = area;
  if (area >= kRectangular * f.box.length * f.box.breadth) {
    f.rectangular = true;
    f.outline = refinedSides(f.box.corners(), ef, nf, scale);
    f.box = OrientedBox::around(f.outline);
    f.area = std::abs(signedArea2(f.outline)) / 2;
  } else {
    std::vector<cv::Point> simple;
    cv::approxPolyDP(*largest, simple, std::max(1.0, scale), true);
    for (const auto& p : simple) f.outline.push_back(toBed(p));
    if (signedArea2(f.outline) < 0) std::reverse(f.outline.begin(), f.outline.end());
  }
  return f;
}

namespace {

// Bilinear colour of a float RGBA picture at a bed point; false outside it.
bool colourAt(const cv::Mat& img, double u, double v, cv::Vec3f& out) {
  const int x = int(std::floor(u)), y = int(std::floor(v));
  if (x < 0 || y < 0 || x + 1 >= img.cols || y + 1 >= img.rows) return false;
  const float fx = float(u - x), fy = float(v - y);
  const cv::Vec4f* r0 = img.ptr<cv::Vec4f>(y);
  const cv::Vec4f* r1 = img.ptr<cv::Vec4f>(y + 1);
  const cv::Vec4f c = (r0[x] * (1 - fx) + r0[x + 1] * fx) * (1 - fy) + (r1[x] * (1 - fx) + r1[x + 1] * fx) * fy;
  if (c[3] < 254) return false;
  out = {c[0], c[1], c[2]};
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

std::vector<Point> MaterialFinder::refinedSides(const std::vector<Point>& c, const cv::Mat& empty, const cv::Mat& now,
                                                double scale) const {
  const double sx = empty.cols / width_, sy = empty.rows / height_;
  auto pixel = [&](Point p) { return cv::Point2d(p.x * sx - 0.5, (height_ - p.y) * sy - 0.5); };
  // The material's own colour: the middle of what lies well inside the box.
  std::vector<double> channels[3];
  for (double a = 0.1; a < 0.9; a += 0.05)
    for (double b = 0.1; b < 0.9; b += 0.05) {
      const Point p{c[0].x + (c[1].x - c[0].x) * a + (c[3].x - c[0].x) * b,
                    c[0].y + (c[1].y - c[0].y) * a + (c[3].y - c[0].y) * b};
      cv::Vec3f v;
      const cv::Point2d q = pixel(p);
      if (colourAt(now, q.x, q.y, v))
        for (int k = 0; k < 3; ++k) channels[k].push_back(v[k]);
    }
  if (channels[0].size() < 10) return c;
  const cv::Vec3f material(float(median(channels[0])), float(median(channels[1])), float(median(channels[2])));

  // How much of the top a point shows, 0 (the bed as it was) to 1: the
  // change from the empty bed measured along the way to the material's
  // colour. A shadow moves away from that colour and counts as bed.
  auto share = [&](Point p, double& out) {
    const cv::Point2d q = pixel(p);
    cv::Vec3f eb, nb;
    if (!colourAt(empty, q.x, q.y, eb) || !colourAt(now, q.x, q.y, nb)) return false;
    const cv::Vec3f towards = material - eb;
    const double len2 = towards.dot(towards);
    if (len2 < 400) return false;  // material looks like the bed here
    out = (nb - eb).dot(towards) / len2;
    return true;
  };

  const double h = model_.height();
  const double grow = surface_ > 0 && std::isfinite(h) && h > surface_ ? h / (h - surface_) : 1;
  const Point foot = model_.foot();
  const double step = 0.5 / scale, reachOut = 3.0;
  double nx[4], ny[4], d[4];
  for (int i = 0; i < 4; ++i) {
    const Point a = c[size_t(i)], b = c[size_t((i + 1) % 4)];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    nx[i] = (b.y - a.y) / len;
    ny[i] = -(b.x - a.x) / len;
    d[i] = nx[i] * a.x + ny[i] * a.y;
    // A side facing the point under the lens shows its face, which the
    // raised view draws outside the top, this wide.
    const bool facing = grow > 1 && nx[i] * (foot.x - a.x) + ny[i] * (foot.y - a.y) > 0;
    const double face = facing ? (grow - 1) * std::abs(nx[i] * foot.x + ny[i] * foot.y - d[i]) : 0;
    // Across the side, from inside to outside: the share along the whole
    // side (corners left out) at each distance.
    std::vector<double> offsets, profile;
    for (double s = -reachOut - face; s <= reachOut + 1e-9; s += step) {
      std::vector<double> along;
      for (double t = 0.1; t <= 0.9; t += 1.0 / std::max(10.0, len)) {
        const Point p{a.x + (b.x - a.x) * t + nx[i] * s, a.y + (b.y - a.y) * t + ny[i] * s};
        double v;
        if (share(p, v)) along.push_back(v);
      }
      offsets.push_back(s);
      profile.push_back(along.size() > 5 ? median(along) : NAN);
    }
    // The last crossing of one half on the way out.
    double edge = NAN;
    for (size_t k = 0; k + 1 < profile.size(); ++k)
      if (profile[k] >= 0.5 && profile[k + 1] < 0.5)
        edge = offsets[k] + (offsets[k + 1] - offsets[k]) * (profile[k] - 0.5) / (profile[k] - profile[k + 1]);
    if (!std::isfinite(edge)) continue;
    d[i] += edge;
    // A face unlike the top stays out of the share, and the edge found is
    // the top's, a face's width or more inside the changed area (which
    // itself reaches about a pixel too far). A face like the top counts as
    // top, and the edge found is the face's foot: moved back by the face.
    if (facing && edge > -(face / 2 + 1 / scale)) d[i] -= face;
  }
  std::vector<Point> out;
  for (int i = 0; i < 4; ++i) {
    const int p = (i + 3) % 4;
    const double det = nx[p] * ny[i] - ny[p] * nx[i];
    out.push_back({(d[p] * ny[i] - ny[p] * d[i]) / det, (nx[p] * d[i] - d[p] * nx[i]) / det});
  }
  return out;
}

Json FoundMaterial::toJson() const {
  Json o = Json::array();
  for (const auto& p : outline) o.push_back({p.x, p.y});
  return Json{{"outline", o},
              {"centre", {box.centre.x, box.centre.y}},
              {"length", box.length},
              {"breadth", box.breadth},
              {"angle", box.angle},
              {"area", area},
              {"rectangular", rectangular}};
}

std::string FoundMaterial::label() const {
  const std::string size = grbl::fmt(std::round(box.length)) + " × " + grbl::fmt(std::round(box.breadth)) + " mm";
  if (!rectangular) return "About " + size + ", not rectangular";
  const double turned = std::round(box.angle);
  if (turned == 0) return size;
  return size + ", turned " + grbl::fmt(turned) + "°";
}

}  // namespace orva
