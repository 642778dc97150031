#pragma once
// A camera that does not exist, looking at a bed that does not exist: the
// pictures the line-up and material finding are tested with. The camera is
// a pinhole with barrel distortion, tilted and off-centre; each pixel's ray
// is followed to the first thing it meets (a raised box such as the laser
// head or a board of plywood, else the bed), so heights, hidden dots, side
// faces and shadows come out as a real camera would show them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace orva::test {

// Base64 of bytes, as the engine and the bridge carry pictures.
inline std::string sceneBase64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned n = unsigned(uint8_t(bytes[i])) << 16 |
                       (i + 1 < bytes.size() ? unsigned(uint8_t(bytes[i + 1])) << 8 : 0u) |
                       (i + 2 < bytes.size() ? unsigned(uint8_t(bytes[i + 2])) : 0u);
    out += abc[n >> 18 & 63];
    out += abc[n >> 12 & 63];
    out += i + 1 < bytes.size() ? abc[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? abc[n & 63] : '=';
  }
  return out;
}

struct TrueCamera {
  cv::Size size{1280, 720};
  double focal = 900;
  cv::Point2d centre{646, 355};  // a few pixels off the middle, as real lenses are
  std::vector<double> dist{-0.15, 0.04, 0, 0, 0};
  cv::Vec3d position{205, 60, 430};  // mm above the bed
  cv::Vec3d target{200, 150, 0};
  cv::Matx33d r;  // bed → camera
  cv::Vec3d t;
  std::vector<cv::Vec3d> rays;  // per pixel, bed directions

  cv::Matx33d k() const { return {focal, 0, centre.x, 0, focal, centre.y, 0, 0, 1}; }

  void build() {
    const cv::Vec3d z = cv::normalize(target - position);
    const cv::Vec3d down(0, -1, 0);
    const cv::Vec3d y = cv::normalize(down - z * down.dot(z));
    const cv::Vec3d x = y.cross(z);
    r = cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    t = -(r * position);
    std::vector<cv::Point2d> px, flat;
    for (int v = 0; v < size.height; ++v)
      for (int u = 0; u < size.width; ++u) px.push_back({double(u), double(v)});
    cv::undistortPoints(px, flat, k(), dist, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 60, 1e-13));
    rays.resize(flat.size());
    for (size_t i = 0; i < flat.size(); ++i) rays[i] = r.t() * cv::Vec3d(flat[i].x, flat[i].y, 1);
  }

  cv::Point2d project(double x, double y, double z) const {
    std::vector<cv::Point3d> in{{x, y, z}};
    std::vector<cv::Point2d> out;
    cv::Mat rv;
    cv::Rodrigues(cv::Mat(r), rv);
    cv::projectPoints(in, rv, cv::Mat(t), cv::Mat(k()), dist, out);
    return out[0];
  }
  // Pixels per bed millimetre at a point of the bed.
  double scaleAt(double x, double y) const {
    return (cv::norm(project(x + 0.5, y, 0) - project(x - 0.5, y, 0)) +
            cv::norm(project(x, y + 0.5, 0) - project(x, y - 0.5, 0))) /
           2;
  }
};

// A turned box standing on the bed (or hanging above it).
struct SceneBox {
  double cx, cy, length, breadth, angle;  // mm, degrees
  double z0, z1;
  cv::Vec3d top, side;                                // BGR
  double grain = 0;                                   // strength of a wood grain across the top
  std::vector<std::pair<cv::Point2d, double>> marks;  // dark discs on the top: bed point, radius
};

class BedScene {
 public:
  static constexpr double kPad = 40, kPPM = 8;  // texture reaches kPad mm past the bed, kPPM px/mm

  BedScene(double w, double h, cv::Vec3b surface) : w_(w), h_(h) {
    texture_ = cv::Mat(int((h + 2 * kPad) * kPPM), int((w + 2 * kPad) * kPPM), CV_8UC3, cv::Scalar(48, 50, 54));
    cv::rectangle(texture_, px(0, h), px(w, 0), cv::Scalar(surface), cv::FILLED);
  }

  cv::Point px(double x, double y) const {
    return {int(std::lround((x + kPad) * kPPM)), int(std::lround((h_ + kPad - y) * kPPM))};
  }

  void disc(double x, double y, double radius, cv::Scalar bgr) {
    cv::circle(texture_, px(x, y), int(std::lround(radius * kPPM)), bgr, cv::FILLED, cv::LINE_AA);
  }
  // A honeycomb's look: a square lattice of darker lines.
  void lattice(double pitch, cv::Scalar bgr) {
    for (double x = 0; x <= w_; x += pitch) cv::line(texture_, px(x, 0), px(x, h_), bgr, 3);
    for (double y = 0; y <= h_; y += pitch) cv::line(texture_, px(0, y), px(w_, y), bgr, 3);
  }

  // Burns what a G-code job burns: every G1 with the beam on (M3 or M4 and
  // S above zero) leaves a line as wide as a diode's spot.
  void burn(const std::string& gcode) {
    std::istringstream in(gcode);
    std::string line;
    double x = 0, y = 0, s = 0;
    int g = 0;
    bool on = false;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ';') continue;
      double nx = x, ny = y;
      bool moved = false;
      for (size_t i = 0; i < line.size();) {
        const char c = line[i++];
        // Words run together ("G0X10"), so a number is read by hand: a
        // library reader would take "0X10" for hexadecimal.
        size_t used = 0;
        while (i + used < line.size() && (std::isdigit(static_cast<unsigned char>(line[i + used])) ||
                                          line[i + used] == '.' || line[i + used] == '-'))
          ++used;
        const double v = used ? std::stod(line.substr(i, used)) : 0;
        i += used;
        if (c == 'G') g = int(v);
        if (c == 'M') on = (v == 3 || v == 4) ? true : (v == 5 ? false : on);
        if (c == 'S') s = v;
        if (c == 'X') nx = v, moved = true;
        if (c == 'Y') ny = v, moved = true;
      }
      if (moved && g == 1 && on && s > 0)
        cv::line(texture_, subpx(x, y), subpx(nx, ny), cv::Scalar(40, 46, 62), 2, cv::LINE_AA, 4);
      x = nx;
      y = ny;
    }
  }

  std::vector<SceneBox> boxes;
  cv::Vec3d light = cv::normalize(cv::Vec3d(-0.8, 0.5, 1));
  double shade = 0.55;  // what a shadow leaves of the light
  double brightness = 1;

  // The camera's JPEG of the scene, as Base64.
  std::string picture(const TrueCamera& cam, uint64_t seed) const { return sceneBase64(jpeg(cam, seed)); }

  // The camera's JPEG of the scene.
  std::string jpeg(const TrueCamera& cam, uint64_t seed) const {
    cv::Mat blurred;
    cv::GaussianBlur(texture_, blurred, {0, 0}, 1.5);
    cv::Mat img(cam.size, CV_8UC3);
    const cv::Vec3d c0 = cam.position;
    for (int v = 0; v < cam.size.height; ++v) {
      for (int u = 0; u < cam.size.width; ++u) {
        const cv::Vec3d d = cam.rays[size_t(v) * size_t(cam.size.width) + size_t(u)];
        double best = d[2] < 0 ? -c0[2] / d[2] : 1e18;
        cv::Vec3d colour(0, 0, 0);
        const SceneBox* hitBox = nullptr;
        bool onTop = false;
        for (const SceneBox& b : boxes) {
          double lam;
          bool top;
          if (hit(b, c0, d, lam, top) && lam < best) {
            best = lam;
            hitBox = &b;
            onTop = top;
          }
        }
        const cv::Vec3d p = c0 + d * best;
        if (hitBox) {
          colour = onTop ? topColour(*hitBox, p) : hitBox->side;
        } else {
          colour = sample(blurred, p[0], p[1]);
          for (const SceneBox& b : boxes) {
            double lam;
            bool top;
            if (b.z0 <= 0.01 && hit(b, p + light * 1e-6, light, lam, top)) {
              colour *= shade;
              break;
            }
          }
        }
        colour *= brightness;
        img.at<cv::Vec3b>(v, u) = cv::Vec3b(cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]),
                                            cv::saturate_cast<uchar>(colour[2]));
      }
    }
    cv::Mat noise(img.size(), CV_16SC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat img16;
    img.convertTo(img16, CV_16SC3);
    img16 += noise;
    img16.convertTo(img, CV_8UC3);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", img, bytes, {cv::IMWRITE_JPEG_QUALITY, 90});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  cv::Point subpx(double x, double y) const {
    return {int(std::lround((x + kPad) * kPPM * 16)), int(std::lround((h_ + kPad - y) * kPPM * 16))};
  }

  cv::Vec3d sample(const cv::Mat& tex, double x, double y) const {
    const double fx = (x + kPad) * kPPM - 0.5, fy = (h_ + kPad - y) * kPPM - 0.5;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    if (ix < 0 || iy < 0 || ix + 1 >= tex.cols || iy + 1 >= tex.rows) return {48, 50, 54};
    const double ax = fx - ix, ay = fy - iy;
    auto at = [&](int yy, int xx) { return cv::Vec3d(tex.at<cv::Vec3b>(yy, xx)); };
    return (at(iy, ix) * (1 - ax) + at(iy, ix + 1) * ax) * (1 - ay) +
           (at(iy + 1, ix) * (1 - ax) + at(iy + 1, ix + 1) * ax) * ay;
  }

  static void local(const SceneBox& b, cv::Vec3d p, double& lx, double& ly) {
    const double a = -b.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
    lx = (p[0] - b.cx) * c - (p[1] - b.cy) * s;
    ly = (p[0] - b.cx) * s + (p[1] - b.cy) * c;
  }

  static bool hit(const SceneBox& b, cv::Vec3d o, cv::Vec3d d, double& lam, bool& top) {
    double ox, oy, dx, dy;
    local(b, o, ox, oy);
    const double a = -b.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
    dx = d[0] * c - d[1] * s;
    dy = d[0] * s + d[1] * c;
    const double lo[3] = {-b.length / 2, -b.breadth / 2, b.z0}, hi[3] = {b.length / 2, b.breadth / 2, b.z1};
    const double org[3] = {ox, oy, o[2]}, dir[3] = {dx, dy, d[2]};
    double enter = -1e18, leave = 1e18;
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
      if (std::abs(dir[i]) < 1e-15) {
        if (org[i] < lo[i] || org[i] > hi[i]) return false;
        continue;
      }
      double t1 = (lo[i] - org[i]) / dir[i], t2 = (hi[i] - org[i]) / dir[i];
      if (t1 > t2) std::swap(t1, t2);
      if (t1 > enter) {
        enter = t1;
        axis = i;
      }
      leave = std::min(leave, t2);
    }
    if (enter > leave || leave <= 0 || enter <= 0) return false;
    lam = enter;
    top = axis == 2;
    return true;
  }

  static cv::Vec3d topColour(const SceneBox& b, cv::Vec3d p) {
    double lx, ly;
    local(b, p, lx, ly);
    for (const auto& [m, radius] : b.marks)
      if (std::hypot(p[0] - m.x, p[1] - m.y) < radius) return {30, 30, 30};
    const double g = 1 + b.grain * std::sin(2 * M_PI * ly / 2.7 + 0.8 * std::sin(lx / 9.0));
    return b.top * g;
  }

  double w_, h_;
  cv::Mat texture_;
};

// The parked head: a dark block hanging over the corner it was sent to.
inline SceneBox headAt(double x, double y) {
  return SceneBox{x, y, 46, 40, 0, 12, 70, {38, 36, 35}, {30, 30, 30}, 0, {}};
}

// The largest distance, in bed millimetres, between where a line-up's model
// (the engine's map: focal, centre, distortion, rotation, translation) and
// the true camera put bed points, over the whole bed of w × h mm.
template <class Model>
double worstErrorMM(const Model& model, const TrueCamera& cam, double w, double h) {
  const double f = model["focal"].template get<double>();
  cv::Matx33d k(f, 0, model["centre"][0].template get<double>(), 0, f, model["centre"][1].template get<double>(), 0, 0,
                1);
  const auto dist = model["distortion"].template get<std::vector<double>>();
  const auto rv = model["rotation"].template get<std::vector<double>>();
  const auto tv = model["translation"].template get<std::vector<double>>();
  double worst = 0;
  for (double x = 0; x <= w; x += 10) {
    for (double y = 0; y <= h; y += 10) {
      std::vector<cv::Point3d> in{{x, y, 0}};
      std::vector<cv::Point2d> out;
      cv::projectPoints(in, rv, tv, cv::Mat(k), dist, out);
      worst = std::max(worst, cv::norm(out[0] - cam.project(x, y, 0)) / cam.scaleAt(x, y));
    }
  }
  return worst;
}

}  // namespace orva::test
