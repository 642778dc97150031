/*
 * Wraps OpenCV's minimum-area rectangle and restates it as centre, sides and angle. The corners
 * can be rebuilt from those values, and signedArea2 gives the winding of any polygon.
 */
#include "camera/oriented_box.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace orva {

// With no points the box keeps zero length and breadth, which callers can test for.
OrientedBox OrientedBox::around(const std::vector<Point>& points) {
  OrientedBox b;
  if (points.empty()) return b;
  // Worked about the points' own middle, so float precision is spent on the
  // shape and not on where it lies.
  double mx = 0, my = 0;
  for (const auto& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= double(points.size());
  my /= double(points.size());
  std::vector<cv::Point2f> pts;
  pts.reserve(points.size());
  for (const auto& p : points) pts.emplace_back(float(p.x - mx), float(p.y - my));
  const cv::RotatedRect r = cv::minAreaRect(pts);
  cv::Point2f c[4];
  r.points(c);
  const cv::Point2d e1 = c[1] - c[0], e2 = c[2] - c[1];
  const double l1 = cv::norm(e1), l2 = cv::norm(e2);
  // OpenCV's own width and angle don't say which side is longer, so two neighbouring edges are
  // measured instead.
  const cv::Point2d along = l1 >= l2 ? e1 : e2;
  b.length = std::max(l1, l2);
  b.breadth = std::min(l1, l2);
  b.centre = {double(r.center.x) + mx, double(r.center.y) + my};
  // An edge may point either way along the same side, so half turns are removed: 135 becomes -45,
  // and -90 becomes 90.
  double a = std::atan2(along.y, along.x) * 180 / M_PI;
  while (a <= -90) a += 180;
  while (a > 90) a -= 180;
  b.angle = a;
  return b;
}

std::vector<Point> OrientedBox::corners() const {
  const double r = angle * M_PI / 180, c = std::cos(r), s = std::sin(r);
  const double hl = length / 2, hb = breadth / 2;
  std::vector<Point> out;
  for (auto [u, v] : {std::pair{-hl, -hb}, std::pair{hl, -hb}, std::pair{hl, hb}, std::pair{-hl, hb}})
    out.push_back({centre.x + u * c - v * s, centre.y + u * s + v * c});
  return out;
}

// Sums the cross products of neighbouring corners, with the last joined to the first. The square
// (0,0), (2,0), (2,2), (0,2) gives 8, twice its area; reversed, it gives -8.
double signedArea2(const std::vector<Point>& poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& p = poly[i];
    const Point& q = poly[(i + 1) % poly.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

}  // namespace orva
