#pragma once
// Where a design's shape lies on material the camera found: its corners
// measured along the material's length and across its breadth from its
// centre, in mm, so "inside the margin" is two comparisons per corner.
#include <cmath>
#include <utility>
#include <vector>

namespace orva::test {

// `shape` is a shape of a design view (its "transform" and "localSize");
// `material` the found material ("centre", "angle" in degrees).
template <class Json>
std::vector<std::pair<double, double>> cornersOnMaterial(const Json& shape, const Json& material) {
  const auto t = shape["transform"].template get<std::vector<double>>();
  const auto size = shape["localSize"].template get<std::vector<double>>();
  const double a = material["angle"].template get<double>() * M_PI / 180;
  const double cx = material["centre"][0].template get<double>(), cy = material["centre"][1].template get<double>();
  std::vector<std::pair<double, double>> out;
  for (auto [x, y] :
       {std::pair{0.0, 0.0}, std::pair{size[0], 0.0}, std::pair{size[0], size[1]}, std::pair{0.0, size[1]}}) {
    const double bx = t[0] * x + t[2] * y + t[4] - cx, by = t[1] * x + t[3] * y + t[5] - cy;
    out.emplace_back(bx * std::cos(a) + by * std::sin(a), -bx * std::sin(a) + by * std::cos(a));
  }
  return out;
}

}  // namespace orva::test
