#pragma once
// A small design opened from a file for the design editor's command tests:
// named rectangles (closed outlines) on chosen layers, and helpers to read
// the views that come back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_call.h"
#include "engine_state.h"

namespace orva::test {

struct Rect {
  Rect(std::string id, double x = 0, double y = 0, double w = 10, double h = 10, std::string group = "",
       std::string layer = "L1", bool closed = true)  // NOLINT: brace lists of rectangles read best
      : id(std::move(id)), x(x), y(y), w(w), h(h), group(std::move(group)), layer(std::move(layer)), closed(closed) {}
  std::string id;
  double x, y, w, h;
  std::string group;
  std::string layer;
  bool closed;
};

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orva::EngineState::instance().reset();
    dir_ = std::filesystem::temp_directory_path() / ("orva-doc-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    orva::EngineState::instance().reset();
    std::filesystem::remove_all(dir_);
  }

  // Opens a design holding `rects` and the extra layers `layerIds` (beside
  // "L1"); the undo history starts empty.
  nlohmann::json open(const std::vector<Rect>& rects, const std::vector<std::string>& layerIds = {}) {
    nlohmann::json d = ok({{"cmd", "design"}});
    for (const auto& id : layerIds) {
      nlohmann::json l = d["layers"][0];
      l["id"] = id;
      l["name"] = "Layer " + id;
      d["layers"].push_back(l);
    }
    d["shapes"] = nlohmann::json::array();
    for (const auto& r : rects) {
      nlohmann::json s = {
          {"id", r.id},
          {"rev", "r-" + r.id},
          {"kind", "path"},
          {"name", "Rect " + r.id},
          {"placement", {{"x", r.x}, {"y", r.y}, {"width", r.w}, {"height", r.h}, {"rotation", 0}}},
          {"localSize", {r.w, r.h}},
          {"lines", {{{"points", {0, 0, r.w, 0, r.w, r.h, 0, r.h}}, {"layer", r.layer}, {"closed", r.closed}}}}};
      if (!r.group.empty()) s["group"] = r.group;
      d["shapes"].push_back(s);
    }
    const auto path = dir_ / "design.orva";
    // The last edit's save must not land on the file written here.
    orva::EngineState::instance().waitForSave();
    std::ofstream(path) << d.dump();
    return ok({{"cmd", "open"}, {"path", path.string()}});
  }

  // The whole document as the engine saves it: equal before and after a
  // refused command when nothing changed.
  static nlohmann::json snapshot() { return ok({{"cmd", "design"}}); }

  static const nlohmann::json& shapeOf(const nlohmann::json& view, const std::string& id) {
    for (const auto& s : view["shapes"])
      if (s["id"] == id) return s;
    throw std::runtime_error("no shape " + id + " in the view");
  }
  static std::vector<double> bounds(const nlohmann::json& view, const std::string& id) {
    return shapeOf(view, id)["bounds"].get<std::vector<double>>();
  }
  static std::vector<std::string> ids(const nlohmann::json& view) {
    std::vector<std::string> out;
    for (const auto& s : view["shapes"]) out.push_back(s["id"]);
    return out;
  }
  static std::vector<std::string> selection(const nlohmann::json& view) {
    return view["selection"].get<std::vector<std::string>>();
  }
  // The area enclosed by a shape's closed outlines on the bed (holes count
  // negative when wound the other way, as Clipper writes them).
  static double area(const nlohmann::json& shape) {
    const auto t = shape["transform"].get<std::vector<double>>();
    double total = 0;
    for (const auto& l : shape["lines"]) {
      if (!l["closed"].get<bool>()) continue;
      const auto p = l["points"].get<std::vector<double>>();
      const size_t n = p.size() / 2;
      for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        double x1 = t[0] * p[2 * i] + t[2] * p[2 * i + 1] + t[4], y1 = t[1] * p[2 * i] + t[3] * p[2 * i + 1] + t[5];
        double x2 = t[0] * p[2 * j] + t[2] * p[2 * j + 1] + t[4], y2 = t[1] * p[2 * j] + t[3] * p[2 * j + 1] + t[5];
        total += x1 * y2 - x2 * y1;
      }
    }
    return std::abs(total / 2);
  }
  // Ids in `after` that `before` did not have.
  static std::vector<std::string> added(const nlohmann::json& before, const nlohmann::json& after) {
    std::vector<std::string> out;
    for (const auto& id : ids(after)) {
      auto old = ids(before);
      if (std::find(old.begin(), old.end(), id) == old.end()) out.push_back(id);
    }
    return out;
  }

  std::filesystem::path dir_;
};

inline void expectBounds(const std::vector<double>& got, std::vector<double> want, double tol = 1e-6) {
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "bounds member " << i;
}

}  // namespace orva::test
