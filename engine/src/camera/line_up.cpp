/*
 * Fits a pinhole camera with radial bending to matched bed and picture points, running OpenCV's
 * calibration from several focal lengths and keeping the lowest reprojection error. That fit's own
 * errors then decide which dots are dropped, and a second round fits the rest. The result becomes
 * a CameraModel, which maps the kept pixels back onto the bed so that the reported error is in
 * millimetres. A failed fit travels as an infinite rms until solveLineUp turns it into a
 * CommandError.
 */
#include "camera/line_up.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

#include "command_table.h"

namespace orva {

namespace {

// Solutions from different starts agree on the focal length this closely
// when the view fixes it.
constexpr double kFocalAgreement = 0.02;

// The infinite rms marks "no fit" and loses to any finite one, so a fresh Solution can start the
// search for the best.
struct Solution {
  cv::Matx33d k;
  std::array<double, 5> dist{};
  cv::Vec3d r, t;
  double rms = INFINITY;
};

Solution solve(const std::vector<cv::Point3f>& obj, const std::vector<cv::Point2f>& img, cv::Size size, double focal) {
  Solution s;
  cv::Mat k = (cv::Mat_<double>(3, 3) << focal, 0, (size.width - 1) / 2.0, 0, focal, (size.height - 1) / 2.0, 0, 0, 1);
  cv::Mat dist = cv::Mat::zeros(5, 1, CV_64F);
  std::vector<cv::Mat> rv, tv;
  // With the aspect ratio held at the guess's 1:1, one focal number describes the lens; only it,
  // k1, k2 and the pose are solved.
  const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_PRINCIPAL_POINT | cv::CALIB_FIX_ASPECT_RATIO |
                    cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K3;
  try {
    s.rms = cv::calibrateCamera(std::vector<std::vector<cv::Point3f>>{obj}, std::vector<std::vector<cv::Point2f>>{img},
                                size, k, dist, rv, tv, flags,
                                cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-12));
  } catch (const cv::Exception&) {
    return Solution{};
  }
  s.k = cv::Matx33d(k);
  for (int i = 0; i < 5; ++i) s.dist[size_t(i)] = dist.at<double>(i);
  s.r = cv::Vec3d(rv[0].reshape(1, 3));
  s.t = cv::Vec3d(tv[0].reshape(1, 3));
  // Written as !(… > 0) so that a NaN focal length is refused as well.
  if (!std::isfinite(s.rms) || !(s.k(0, 0) > 0)) s.rms = INFINITY;
  return s;
}

// The widest angle (as a tangent) the picture covers, held to where the
// lens polynomial still grows outwards.
double reachOf(const Solution& s, cv::Size size) {
  const double k1 = s.dist[0], k2 = s.dist[1], k3 = s.dist[4];
  double monotonic = 10;
  // Looks for where the slope of r·(1 + k1·r² + k2·r⁴ + k3·r⁶) stops being positive; beyond it two
  // angles would share one pixel. With k1 = -0.3 alone, that is at about r = 1.054.
  for (double r = 0.001; r < 10; r += 0.001) {
    const double r2 = r * r;
    if (1 + 3 * k1 * r2 + 5 * k2 * r2 * r2 + 7 * k3 * r2 * r2 * r2 <= 0) {
      monotonic = r;
      break;
    }
  }
  std::vector<cv::Point2d> edge, flat;
  for (double fx : {0.0, 0.5, 1.0})
    for (double fy : {0.0, 0.5, 1.0}) edge.push_back({fx * (size.width - 1), fy * (size.height - 1)});
  cv::undistortPoints(edge, flat, s.k, std::vector<double>(s.dist.begin(), s.dist.end()), cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-12));
  double widest = 0;
  for (const auto& p : flat)
    if (std::isfinite(p.x) && std::isfinite(p.y)) widest = std::max(widest, std::hypot(p.x, p.y));
  if (!(widest > 0)) widest = monotonic;
  return std::min(widest * 1.05, monotonic);
}

CameraModel modelOf(const Solution& s, cv::Size size) {
  CameraModel m;
  m.imageWidth = size.width;
  m.imageHeight = size.height;
  m.focal = s.k(0, 0);
  m.cx = s.k(0, 2);
  m.cy = s.k(1, 2);
  m.distortion = s.dist;
  m.rotation = s.r;
  m.translation = s.t;
  m.reach = reachOf(s, size);
  m.update();
  return m;
}

}  // namespace

// The two lists are matched by index, and keptBed and kept must shrink together to stay so.
LineUp solveLineUp(const std::vector<Point>& bed, const std::vector<cv::Point2d>& pixels, int width, int height) {
  const cv::Size size(width, height);
  std::vector<Point> keptBed = bed;
  std::vector<cv::Point2d> kept = pixels;
  Solution best;
  bool heightKnown = true;
  for (int round = 0; round < 2; ++round) {
    if (kept.size() < kMinLineUpDots) break;
    std::vector<cv::Point3f> obj;
    std::vector<cv::Point2f> img;
    for (size_t i = 0; i < kept.size(); ++i) {
      obj.emplace_back(float(keptBed[i].x), float(keptBed[i].y), 0.f);
      img.emplace_back(float(kept[i].x), float(kept[i].y));
    }
    // The focal length is found from how the tilted view foreshortens the grid; starting from
    // a few usual lenses keeps the solver out of a poor local fit.
    best = Solution{};
    std::vector<Solution> tries;
    // For a picture 2000 pixels wide the starts are 1200, 1800 and 2800.
    for (double share : {0.6, 0.9, 1.4}) {
      tries.push_back(solve(obj, img, size, share * std::max(width, height)));
      if (tries.back().rms < best.rms) best = tries.back();
    }
    // best was reset for this round, so a failed second round ends in the error below, not in the
    // first round's fit.
    if (!std::isfinite(best.rms)) break;
    // Starts that fit as well but end on other focal lengths: the view
    // does not fix the lens, and so not the camera's height.
    double lo = best.k(0, 0), hi = lo;
    // The added 0.05 pixel matters for near-perfect fits, where a tenth of the rms would shut out
    // equally good ones.
    for (const auto& t : tries)
      if (t.rms <= best.rms * 1.1 + 0.05) {
        lo = std::min(lo, t.k(0, 0));
        hi = std::max(hi, t.k(0, 0));
      }
    heightKnown = hi - lo <= kFocalAgreement * best.k(0, 0);
    if (round == 1) break;
    // A dot far off the fit is a fleck taken for a dot: leave it out once.
    std::vector<cv::Point2f> back;
    std::vector<double> dist(obj.size());
    cv::projectPoints(obj, best.r, best.t, best.k, std::vector<double>(best.dist.begin(), best.dist.end()), back);
    for (size_t i = 0; i < obj.size(); ++i) dist[i] = cv::norm(back[i] - img[i]);
    std::vector<double> sorted = dist;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    // The median is hardly moved by a few strays. A median of 0.3 pixels gives the floor of 2, one
    // of 0.6 gives 3.
    const double limit = std::max(2.0, 5 * sorted[sorted.size() / 2]);
    std::vector<Point> nb;
    std::vector<cv::Point2d> np;
    for (size_t i = 0; i < obj.size(); ++i)
      if (dist[i] <= limit) {
        nb.push_back(keptBed[i]);
        np.push_back(kept[i]);
      }
    // With nothing dropped a refit would change nothing; with too few left the fit to all the dots
    // stands.
    if (nb.size() == kept.size() || nb.size() < kMinLineUpDots) break;
    keptBed = std::move(nb);
    kept = std::move(np);
  }
  if (!std::isfinite(best.rms))
    throw CommandError("The dots don't fit any camera: check that the card lay flat and didn't move, then try again.");
  LineUp out;
  out.model = modelOf(best, size);
  out.model.heightKnown = heightKnown;
  if (!(out.model.solvedHeight() > 0))
    throw CommandError("The camera's picture seems mirrored: turn mirroring off in the camera, then try again.");
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    Point p;
    if (!out.model.bedOf(kept[i], p)) continue;
    sum += (p.x - keptBed[i].x) * (p.x - keptBed[i].x) + (p.y - keptBed[i].y) * (p.y - keptBed[i].y);
    ++n;
  }
  out.dots = kept.size();
  // If no pixel maps to the bed, the error is infinite and is refused below.
  out.rmsMM = n ? std::sqrt(sum / double(n)) : INFINITY;
  if (!std::isfinite(out.rmsMM))
    throw CommandError("The dots don't fit any camera: check that the card lay flat and didn't move, then try again.");
  return out;
}

}  // namespace orva
