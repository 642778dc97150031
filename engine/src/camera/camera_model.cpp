/*
 * Maps between bed millimetres and camera pixels with a pinhole and OpenCV's five-number lens
 * distortion. A model is read from JSON with its members checked, then update() derives the
 * rotation matrix, the lens position and the spot where the optical axis meets the bed. The
 * projections in both directions work from these derived values, so update() has to run again
 * whenever the rotation or translation changes. Raised surfaces are reduced to the flat case: the
 * point is first pushed outward on the bed, then projected as if it lay there.
 */
#include "camera/camera_model.h"

#include <cmath>
#include <string>

#include <opencv2/calib3d.hpp>

#include "command_table.h"

namespace orva {

namespace {

constexpr int kMaxSide = 20000;  // pixels: far beyond any camera a bridge can serve

[[noreturn]] void damaged(const std::string& member, const char* what) {
  throw CommandError("The camera model's \"" + member + "\" " + what + ". Line up the camera again.");
}

double finiteMember(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) damaged(key, "is missing");
  if (!it->is_number()) damaged(key, "is not a number");
  const double v = it->get<double>();
  if (!std::isfinite(v)) damaged(key, "is not a finite number");
  return v;
}

// Demands exactly N entries, so a list that is too long is refused as well as one that is too
// short.
template <size_t N>
std::array<double, N> finiteList(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) damaged(key, "is missing");
  if (!it->is_array() || it->size() != N) damaged(key, ("must be a list of " + std::to_string(N) + " numbers").c_str());
  std::array<double, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const Json& v = (*it)[i];
    if (!v.is_number() || !std::isfinite(v.get<double>())) damaged(key, "holds a value that is not a finite number");
    out[i] = v.get<double>();
  }
  return out;
}

}  // namespace

CameraModel CameraModel::fromJson(const Json& j) {
  if (!j.is_object()) throw CommandError("The camera model must be a map. Line up the camera again.");
  CameraModel m;
  const auto size = finiteList<2>(j, "imageSize");
  // The sizes arrive as doubles: the range and whole-number checks come before the casts to int,
  // which could overflow otherwise.
  if (size[0] < 1 || size[1] < 1 || size[0] > kMaxSide || size[1] > kMaxSide || size[0] != std::floor(size[0]) ||
      size[1] != std::floor(size[1]))
    damaged("imageSize", "is not a picture size");
  m.imageWidth = int(size[0]);
  m.imageHeight = int(size[1]);
  m.focal = finiteMember(j, "focal");
  if (!(m.focal > 0) || m.focal > 1e6) damaged("focal", "is out of range");
  const auto c = finiteList<2>(j, "centre");
  m.cx = c[0];
  m.cy = c[1];
  // The optical centre may lie outside the picture, so the bound is loose and taken either side of
  // zero.
  if (std::abs(m.cx) > 4.0 * kMaxSide || std::abs(m.cy) > 4.0 * kMaxSide) damaged("centre", "is out of range");
  m.distortion = finiteList<5>(j, "distortion");
  for (double k : m.distortion)
    if (std::abs(k) > 1e4) damaged("distortion", "is out of range");
  const auto r = finiteList<3>(j, "rotation");
  const auto t = finiteList<3>(j, "translation");
  for (int i = 0; i < 3; ++i) {
    m.rotation[i] = r[size_t(i)];
    m.translation[i] = t[size_t(i)];
    if (std::abs(t[size_t(i)]) > 1e7) damaged("translation", "is out of range");
  }
  m.reach = finiteMember(j, "reach");
  if (!(m.reach > 0) || m.reach > 100) damaged("reach", "is out of range");
  if (auto h = j.find("cameraHeight"); h != j.end() && !h->is_null()) {
    if (!h->is_number() || !std::isfinite(h->get<double>()))
      throw CommandError("The camera height must be a number of millimetres.");
    // Zero or less counts as not given, and the solved height stays in use.
    if (h->get<double>() > 0) m.userHeight = h->get<double>();
  }
  if (auto k = j.find("heightKnown"); k != j.end() && !k->is_null()) {
    if (!k->is_boolean()) damaged("heightKnown", "is not true or false");
    m.heightKnown = k->get<bool>();
  }
  // Has to come before the height check, which reads the lens position worked out here.
  m.update();
  if (!(m.solvedHeight() > 0)) damaged("translation", "puts the camera below the bed");
  return m;
}

Json CameraModel::toJson() const {
  Json j{{"imageSize", {imageWidth, imageHeight}},
         {"focal", focal},
         {"centre", {cx, cy}},
         {"distortion", {distortion[0], distortion[1], distortion[2], distortion[3], distortion[4]}},
         {"rotation", {rotation[0], rotation[1], rotation[2]}},
         {"translation", {translation[0], translation[1], translation[2]}},
         {"reach", reach},
         {"heightKnown", heightKnown}};
  // For the reader of the map only: fromJson works the height out again from rotation and
  // translation.
  if (heightKnown) j["solvedHeight"] = solvedHeight();
  return j;
}

void CameraModel::update() {
  cv::Mat rm;
  cv::Rodrigues(cv::Mat(rotation), rm);
  r_ = cv::Matx33d(rm);
  // The lens is the point that the bed-to-camera transform sends to zero: R·C + t = 0, so C =
  // -Rᵀt.
  centre_ = -(r_.t() * translation);
  const cv::Vec3d axis = r_.t() * cv::Vec3d(0, 0, 1);
  axisFoot_ = {centre_[0], centre_[1]};
  // Only an axis pointing down meets the bed; otherwise the foot stays right under the lens. With
  // the lens at (200, 200, 500) and the axis (0.6, 0, -0.8), s is 625 and the axis lands at x =
  // 575.
  if (axis[2] < -1e-9) {
    const double s = -centre_[2] / axis[2];
    axisFoot_ = {centre_[0] + s * axis[0], centre_[1] + s * axis[1]};
  }
}

Point CameraModel::foot() const {
  if (!userHeight || !(centre_[2] > 0)) return {centre_[0], centre_[1]};
  // Slides the lens along the optical axis to the user's height. With the lens solved at x = 200,
  // height 500, the axis landing at x = 575 and a measured height of 400, k is 0.8 and the foot is
  // at x = 275.
  const double k = *userHeight / centre_[2];
  return {axisFoot_.x + (centre_[0] - axisFoot_.x) * k, axisFoot_.y + (centre_[1] - axisFoot_.y) * k};
}

double CameraModel::height() const {
  if (userHeight) return *userHeight;
  // NaN fails every ordering test, so pictureOf turns a raised surface down when the height is
  // unknown.
  return heightKnown ? centre_[2] : NAN;
}

bool CameraModel::project(double x, double y, double z, cv::Point2d& pixel) const {
  const cv::Vec3d p = r_ * cv::Vec3d(x, y, z) + translation;
  // Written as a negated test so that NaN is refused too; the same goes for the reach test below.
  if (!(p[2] > 1e-9)) return false;
  const double a = p[0] / p[2], b = p[1] / p[2];
  const double r2 = a * a + b * b;
  if (!(r2 <= reach * reach)) return false;
  const double k1 = distortion[0], k2 = distortion[1], p1 = distortion[2], p2 = distortion[3], k3 = distortion[4];
  const double radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const double ad = a * radial + 2 * p1 * a * b + p2 * (r2 + 2 * a * a);
  const double bd = b * radial + p1 * (r2 + 2 * b * b) + 2 * p2 * a * b;
  pixel = {focal * ad + cx, focal * bd + cy};
  return std::isfinite(pixel.x) && std::isfinite(pixel.y);
}

bool CameraModel::pictureOf(Point bed, double surface, cv::Point2d& pixel) const {
  // The bed itself needs no height, so this works even when the camera's height is unknown.
  if (surface == 0) return project(bed.x, bed.y, 0, pixel);
  // What sits on a raised surface is seen where the camera's ray through it
  // meets the bed: pushed away from the point under the lens.
  const double h = height();
  if (!(h > surface)) return false;
  const Point f = foot();
  // With the lens 500 mm up and a 20 mm surface, k is 500 / 480: a point 240 mm from the foot is
  // seen where the bed 250 mm from it would be.
  const double k = h / (h - surface);
  return project(f.x + (bed.x - f.x) * k, f.y + (bed.y - f.y) * k, 0, pixel);
}

bool CameraModel::bedOf(cv::Point2d pixel, Point& bed) const {
  const cv::Matx33d k(focal, 0, cx, 0, focal, cy, 0, 0, 1);
  std::vector<cv::Point2d> in{pixel}, out;
  // The distortion has no closed inverse, so OpenCV iterates, at most 50 times, to the undistorted
  // direction of the ray.
  cv::undistortPoints(in, out, k, std::vector<double>(distortion.begin(), distortion.end()), cv::noArray(),
                      cv::noArray(), cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-12));
  const cv::Vec3d ray = r_.t() * cv::Vec3d(out[0].x, out[0].y, 1.0);
  // A ray that is level or points upward never comes down to the bed.
  if (!(ray[2] < -1e-12)) return false;
  const double s = -centre_[2] / ray[2];
  bed = {centre_[0] + s * ray[0], centre_[1] + s * ray[1]};
  return std::isfinite(bed.x) && std::isfinite(bed.y);
}

CameraModel CameraModel::forFrame(int width, int height) const {
  if (width == imageWidth && height == imageHeight) return *this;
  const double sx = double(width) / imageWidth, sy = double(height) / imageHeight;
  // The two scales may differ by 1 %, which leaves room for sizes rounded to whole pixels.
  if (std::abs(sx - sy) > 0.01 * std::max(sx, sy))
    throw CommandError("The camera's picture is " + std::to_string(width) + " × " + std::to_string(height) +
                       " pixels, but the camera was lined up at " + std::to_string(imageWidth) + " × " +
                       std::to_string(imageHeight) + ". Line up the camera again.");
  CameraModel m = *this;
  m.imageWidth = width;
  m.imageHeight = height;
  m.focal *= sx;
  // Whole coordinates are pixel centres, so the scaling is done from the picture's corner, half a
  // pixel away: 959.5 at 1920 wide becomes 639.5 at 1280. Distortion and reach are in tangents and
  // stay as they are.
  m.cx = (cx + 0.5) * sx - 0.5;
  m.cy = (cy + 0.5) * sy - 0.5;
  return m;
}

double CameraModel::pixelsPerMM(double w, double h) const {
  cv::Point2d a, b, c;
  const double x = w / 2, y = h / 2, d = std::max(1.0, std::min(w, h) / 20);
  if (!project(x, y, 0, a) || !project(x + d, y, 0, b) || !project(x, y + d, 0, c)) return 1;
  // The mean of a step to the right and a step to the back, as a tilted camera sees the two at
  // different scales.
  return (cv::norm(b - a) + cv::norm(c - a)) / (2 * d);
}

bool CameraModel::operator==(const CameraModel& o) const {
  // The derived members follow from these. BedFlattener finds its kept maps by this comparison, so
  // a new member that changes the projection must be added here, or an old map would be used for a
  // new model.
  return imageWidth == o.imageWidth && imageHeight == o.imageHeight && focal == o.focal && cx == o.cx && cy == o.cy &&
         distortion == o.distortion && rotation == o.rotation && translation == o.translation && reach == o.reach &&
         userHeight == o.userHeight && heightKnown == o.heightKnown;
}

}  // namespace orva
