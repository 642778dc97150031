#pragma once
// A bed camera as the line-up solved it: a pinhole with radial lens
// distortion hanging above the bed. Bed points are millimetres (x to the
// right, y to the back, z up, the bed's top at z = 0); picture points are
// pixels from the top-left corner of the camera's frame.
//
// The model travels through the application as a JSON map and comes back
// with every later command, so reading it checks every member: a map that was
// damaged or edited by hand is refused with a sentence, never half-used.

#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "document.h"
#include "json.h"

namespace orva {

class CameraModel {
 public:
  int imageWidth = 0, imageHeight = 0;
  double focal = 0, cx = 0, cy = 0;
  std::array<double, 5> distortion{};  // k1, k2, p1, p2, k3 (OpenCV's order)
  cv::Vec3d rotation, translation;     // bed → camera, Rodrigues vector and shift
  // The largest distance from the optical axis (as a tangent) the lens was
  // seen to cover; beyond it the distortion polynomial is not trusted, since
  // it can fold back and show the middle of the picture again.
  double reach = 0;
  // The camera's height above the bed as the user measured it, when given;
  // it overrides the solved height for raised surfaces.
  std::optional<double> userHeight;
  // Whether the dots told how high the camera hangs. A camera looking
  // straight down sees the bed the same from any height with a lens to
  // match, so only the user's measure can tell.
  bool heightKnown = true;

  // Reads the engine's own model map; throws CommandError naming the member
  // that is missing or out of range.
  static CameraModel fromJson(const Json& j);
  // The map's geometric members (the caller adds what it reports beside).
  Json toJson() const;

  // Derived after the members above were set or read.
  void update();

  // The pixel that shows the bed point (x, y, z); false when the point is
  // behind the camera or outside what the lens covers.
  bool project(double x, double y, double z, cv::Point2d& pixel) const;
  // The pixel that shows what lies at bed (x, y) on a flat surface `surface`
  // mm above the bed.
  bool pictureOf(Point bed, double surface, cv::Point2d& pixel) const;
  // The bed point (z = 0) that the pixel shows; false when its ray misses
  // the bed.
  bool bedOf(cv::Point2d pixel, Point& bed) const;

  // The point of the bed right under the lens, and the lens's height above
  // it: the user's height when given, else the solved one (NaN when the
  // dots could not tell it). With the user's height the lens is taken to
  // sit on its line of sight through the middle of the picture, where
  // every height would have shown the bed the same.
  Point foot() const;
  double solvedHeight() const { return centre_[2]; }
  double height() const;
  bool knowsHeight() const { return userHeight || heightKnown; }

  // The same camera for a frame of another size with the same shape (a
  // camera set to another resolution); throws CommandError otherwise.
  CameraModel forFrame(int width, int height) const;

  // Picture pixels per bed millimetre round the middle of a W × H bed.
  double pixelsPerMM(double bedWidth, double bedHeight) const;

  bool operator==(const CameraModel& o) const;

 private:
  cv::Matx33d r_ = cv::Matx33d::eye();
  cv::Vec3d centre_;
  Point axisFoot_;  // where the middle of the picture meets the bed
};

}  // namespace orva
