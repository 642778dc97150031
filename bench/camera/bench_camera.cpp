// The camera commands as the application calls them, through orva_call with
// 1920 × 1080 camera frames: flattening one frame onto the bed (the underlay
// does it every half second), the first flattening with a new model (its
// pixel map still to be made), and lining up from two pictures of the dots.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "camera_scene.h"
#include "engine_state.h"
#include "orva_ffi.h"

namespace {

using nlohmann::json;
using orva::test::BedScene;
using orva::test::SceneBox;
using orva::test::TrueCamera;

constexpr double kW = 400, kH = 300;

std::string roundTrip(const std::string& request) {
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &len);
  std::string out(reinterpret_cast<const char*>(reply), size_t(len));
  orva_free(reply, len);
  return out;
}

struct Scene {
  std::string lineUp;  // the "calibrateCamera" request
  json model;
  std::string frame;    // a frame of the bed with a board on it
  std::string problem;  // why lining up failed, when it did
};

const Scene& scene() {
  static const Scene s = [] {
    Scene out;
    TrueCamera cam;
    cam.size = {1920, 1080};
    cam.focal = 1350;
    cam.centre = {966, 535};
    cam.build();
    const json job = json::parse(roundTrip(
        json{{"cmd", "cameraDotsJob"}, {"width", kW}, {"height", kH}, {"power", 25}, {"speed", 1500}}.dump()))["ok"];
    BedScene card(kW, kH, cv::Vec3b(212, 224, 232));
    card.burn(job["text"].get<std::string>());
    std::vector<std::string> after;
    uint64_t seed = 1;
    for (double x : {0.5, kW - 0.5}) {
      card.boxes = {SceneBox{x, kH - 0.5, 46, 40, 0, 12, 70, {38, 36, 35}, {30, 30, 30}, 0, {}}};
      after.push_back(card.picture(cam, seed++));
    }
    out.lineUp = json{{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", after}}.dump();
    const json lined = json::parse(roundTrip(out.lineUp));
    if (lined.contains("ok")) out.model = lined["ok"]["model"];
    else out.problem = lined.dump();
    BedScene bed(kW, kH, cv::Vec3b(128, 130, 132));
    bed.lattice(8, cv::Scalar(92, 94, 96));
    bed.boxes = {SceneBox{250, 160, 180, 120, 17, 0, 6, {120, 165, 205}, {70, 108, 150}, 0.1, {}}};
    out.frame = bed.picture(cam, 9);
    return out;
  }();
  return s;
}

std::string flattenRequest(double surface) {
  return json{{"cmd", "flattenBed"}, {"model", scene().model}, {"width", kW},
              {"height", kH},        {"surface", surface},     {"jpeg", scene().frame}}
      .dump();
}

void BM_FlattenBed(benchmark::State& state) {
  if (!scene().problem.empty()) return state.SkipWithError(scene().problem.c_str());
  const std::string request = flattenRequest(6);
  roundTrip(request);  // the pixel map is made once per model, bed and surface
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip(request));
}
BENCHMARK(BM_FlattenBed)->Unit(benchmark::kMillisecond);

void BM_FlattenBedNewSurface(benchmark::State& state) {
  if (!scene().problem.empty()) return state.SkipWithError(scene().problem.c_str());
  double surface = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = flattenRequest(surface);
    surface += 0.25;
    state.ResumeTiming();
    benchmark::DoNotOptimize(roundTrip(request));
  }
}
BENCHMARK(BM_FlattenBedNewSurface)->Unit(benchmark::kMillisecond);

void BM_CalibrateCamera(benchmark::State& state) {
  if (!scene().problem.empty()) return state.SkipWithError(scene().problem.c_str());
  const std::string& request = scene().lineUp;
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip(request));
  state.counters["dots"] = scene().model["dots"].get<double>();
  state.counters["rmsMM"] = scene().model["rmsMM"].get<double>();
}
BENCHMARK(BM_CalibrateCamera)->Unit(benchmark::kMillisecond);

}  // namespace
