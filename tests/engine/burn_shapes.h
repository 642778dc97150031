#pragma once
// An image shape of a design, as the burn tests put photos on the bed: the
// picture as PNG, untoned, at `x, y` and `w × h` millimetres.
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <nlohmann/json.hpp>

#include "document.h"
#include "engine_call.h"
#include "engine_state.h"

namespace orva::test {

inline std::string pngOf(const cv::Mat& m) {
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  return std::string(png.begin(), png.end());
}

inline nlohmann::json imageShape(const std::string& id, const std::string& layer, const cv::Mat& m, double x, double y,
                                 double w, double h) {
  return {
      {"id", id},
      {"rev", "r" + id},
      {"kind", "image"},
      {"name", "Photo"},
      {"layer", layer},
      {"placement", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", 0}}},
      {"localSize", {w, h}},
      {"lines", nlohmann::json::array()},
      {"picture",
       {{"format", "png"}, {"pixelWidth", m.cols}, {"pixelHeight", m.rows}, {"data", orva::base64Encode(pngOf(m))}}},
      {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}};
}

// A photo-like picture of `w × h` cells: tones that change from cell to
// cell, with rows here and there that have nothing dark.
inline cv::Mat tones(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uchar>(y, x) = uchar(y % 7 == 3 ? 255 : (x * 37 + y * 91 + (x * y) % 53) % 256);
  return m;
}

// `m` on layer `layer` at 0.2 mm a cell.
inline nlohmann::json picture(const std::string& id, const std::string& layer, const cv::Mat& m, double x, double y) {
  return imageShape(id, layer, m, x, y, m.cols * 0.2, m.rows * 0.2);
}

// A 20 × 10 mm rectangle on `layer`.
inline nlohmann::json outline(const std::string& id, const std::string& layer, double x, double y) {
  return {{"id", id},
          {"kind", "path"},
          {"name", "Shape " + id},
          {"placement", {{"x", x}, {"y", y}, {"width", 20}, {"height", 10}, {"rotation", 0}}},
          {"localSize", {20, 10}},
          {"lines",
           nlohmann::json::array({{{"points", {0, 0, 20, 0, 20, 10, 0, 10}}, {"layer", layer}, {"closed", true}}})}};
}

inline nlohmann::json burnLayer(const std::string& id, nlohmann::json settings) {
  nlohmann::json l = {{"id", id}, {"name", "Layer " + id}, {"speed", 3000}, {"power", 60}, {"passes", 1}};
  l.update(settings);
  return l;
}

// The burn tests' designs of photos: each kind of layer they burn with.
struct BurnDesign {
  const char* name;
  std::vector<nlohmann::json> layers, shapes;
};
inline std::vector<BurnDesign> photoDesigns() {
  const cv::Mat photo = tones(60, 40);
  return {
      {"a photo both ways",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 1.5}})},
       {picture("p", "P", photo, 10, 10)}},
      {"grey levels one way, twice",
       {burnLayer("P", {{"mode", "image"},
                        {"interval", 0.2},
                        {"dither", "grayscale"},
                        {"bidirectional", false},
                        {"passes", 2},
                        {"zStep", 0.5}})},
       {picture("p", "P", photo, 10, 10)}},
      {"three photos on two layers, a fill and a cut, partly off the bed",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 2}}),
        burnLayer("Q", {{"mode", "image"}, {"interval", 0.2}, {"dither", "stucki"}, {"power", 35}}),
        burnLayer("F", {{"mode", "fill"}, {"interval", 0.5}, {"hatchAngle", 30}}), burnLayer("C", {{"mode", "line"}})},
       {picture("p", "P", photo, -5, 10), picture("q", "P", tones(30, 20), 40, 30), picture("r", "Q", photo, 90, 40),
        outline("f", "F", 60, 5), outline("c", "C", -10, -3)}},
      // Rows wider than a page: rows written are handed back as they go.
      {"a wide photo",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}})},
       {picture("p", "P", tones(5000, 24), 0, 20)}},
      {"a photo and drawn shapes on one layer, no overscan",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 0}, {"dither", "atkinson"}})},
       {picture("p", "P", tones(45, 33), 20, 20), outline("o", "P", 5, 5)}},
  };
}

// `d` as the open design, on a 300 × 200 mm bed.
inline void loadBurnDesign(const BurnDesign& d) {
  orva::EngineState::instance().reset();
  nlohmann::json doc = ok({{"cmd", "design"}});
  doc["layers"] = d.layers;
  doc["currentLayer"] = d.layers[0]["id"];
  doc["shapes"] = d.shapes;
  doc["selection"] = nlohmann::json::array();
  doc["bed"] = {{"width", 300}, {"height", 200}, {"maxPower", 1000}};
  ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(doc.dump())}});
}

}  // namespace orva::test
