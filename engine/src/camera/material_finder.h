#pragma once
// Finds material laid on the bed by comparing the camera's view
// with its remembered view of the empty bed. Both are flattened onto the
// material's top surface first, so the outline comes out in bed millimetres
// where the laser meets the material. Shadows do not count as material: a
// shadow darkens the bed without changing its colour, which material does.
//
// The changed area gives the material roughly; a rectangular board's sides are
// then placed where the picture is half bed and half material, measured
// along each whole side, which a threshold on the change alone does not do
// (colour in a JPEG is kept at half the resolution and bleeds outwards).

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/camera_model.h"
#include "camera/oriented_box.h"
#include "json.h"

namespace orva {

struct FoundMaterial {
  std::vector<Point> outline;  // counter-clockwise, bed mm
  OrientedBox box;
  bool rectangular = false;
  double area = 0;  // mm²

  Json toJson() const;
  std::string label() const;
};

class MaterialFinder {
 public:
  MaterialFinder(const CameraModel& model, double width, double height, double surface)
      : model_(model), width_(width), height_(height), surface_(surface) {}

  // Both pictures are 8-bit RGBA frames of the model's size; nothing when no
  // material shows.
  std::optional<FoundMaterial> find(const cv::Mat& empty, const cv::Mat& now) const;

 private:
  // The sides of the rough box (from the changed area) moved to where the
  // material's top ends.
  std::vector<Point> refinedSides(const std::vector<Point>& corners, const cv::Mat& empty, const cv::Mat& now,
                                  double scale) const;

  const CameraModel& model_;
  double width_, height_, surface_;
};

}  // namespace orva
