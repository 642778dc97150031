// Burn preparation speed: a 300 × 200 mm photo at 0.1 mm (3000 × 2000 px),
// Floyd–Steinberg, both directions with overscan; and 20,000 outlines of 100
// points with a kerf offset. Each measures the whole "prepareBurn" reply.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <nlohmann/json.hpp>

#include "bench_measures.h"
#include "document.h"
#include "engine_state.h"
#include "orva_ffi.h"
#include "raster/dither.h"

using nlohmann::json;

namespace {

// A reply as the application holds it: the engine's own bytes, handed back
// when done. Timed loops keep it so, without a copy the engine never makes.
class EngineReply {
 public:
  explicit EngineReply(const std::string& request) {
    bytes_ = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &length_);
  }
  EngineReply(const EngineReply&) = delete;
  EngineReply& operator=(const EngineReply&) = delete;
  ~EngineReply() { orva_free(bytes_, length_); }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_), size_t(length_)}; }

 private:
  uint8_t* bytes_ = nullptr;
  intptr_t length_ = 0;
};

std::string call(const std::string& request) { return std::string(EngineReply(request).text()); }

json baseDesign(json layer) {
  json d = json::parse(call(R"({"cmd":"design"})"))["ok"];
  d["bed"] = {{"width", 400}, {"height", 400}, {"maxPower", 1000}};
  d["layers"] = json::array({layer});
  d["currentLayer"] = layer["id"];
  d["selection"] = json::array();
  return d;
}

// A photo-like picture: smooth tones with fine noise, so dithering has work
// everywhere and runs change often.
std::string photoPng() {
  cv::Mat m(2000, 3000, CV_8UC1);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-24, 24);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const double v = 128 + 90 * std::sin(x / 170.0) * std::cos(y / 130.0) + noise(rng);
      m.at<uchar>(y, x) = cv::saturate_cast<uchar>(v);
    }
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  return std::string(png.begin(), png.end());
}

std::string photoDesign() {
  static const std::string png = photoPng();
  json d = baseDesign({{"id", "L1"},
                       {"name", "Photo"},
                       {"mode", "image"},
                       {"speed", 6000},
                       {"power", 60},
                       {"interval", 0.1},
                       {"overscan", 2.5},
                       {"bidirectional", true},
                       {"dither", "floydSteinberg"}});
  d["shapes"] = json::array(
      {{{"id", "p"},
        {"kind", "image"},
        {"name", "Photo"},
        {"layer", "L1"},
        {"placement", {{"x", 50}, {"y", 50}, {"width", 300}, {"height", 200}, {"rotation", 0}}},
        {"localSize", {300, 200}},
        {"lines", json::array()},
        {"picture",
         {{"format", "png"}, {"pixelWidth", 3000}, {"pixelHeight", 2000}, {"data", orva::base64Encode(png)}}},
        {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}}});
  return json{{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}}.dump();
}

void report(benchmark::State& state, std::string_view reply) {
  json r = json::parse(reply);
  if (!r.contains("ok")) {
    state.SkipWithError(std::string(reply.substr(0, 200)).c_str());
    return;
  }
  const std::string& text = r["ok"]["text"].get_ref<const std::string&>();
  state.counters["gcodeBytes"] = double(text.size());
  state.counters["gcodeLines"] = double(std::count(text.begin(), text.end(), '\n'));
  state.counters["replyBytes"] = double(reply.size());
  state.counters["moves"] = double(r["ok"]["moves"].size() / 4);
  // A fingerprint of the whole reply (48 bits of FNV-1a, exact as a
  // counter; read it whole with --benchmark_format=json): a change meant
  // only to be faster must leave it as it was.
  state.counters["replyHash"] = double(bench::fnv1a(reply) >> 16);
}

// The picture decoded once (as when the user prepares the same design again).
void PhotoPrepareBurn(benchmark::State& state) {
  orva::EngineState::instance().reset();
  call(photoDesign());
  call(R"({"cmd":"prepareBurn"})");
  for (auto _ : state) {
    EngineReply reply(R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null})");
    benchmark::DoNotOptimize(reply.text().data());
  }
  report(state, EngineReply(R"({"cmd":"prepareBurn"})").text());
}
BENCHMARK(PhotoPrepareBurn)->Unit(benchmark::kMillisecond)->MinTime(2);

// The first preparation after opening: the photo's PNG is decoded as well.
void PhotoPrepareBurnFirstTime(benchmark::State& state) {
  const std::string design = photoDesign();
  for (auto _ : state) {
    state.PauseTiming();
    orva::EngineState::instance().reset();
    call(design);
    state.ResumeTiming();
    EngineReply r(R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null})");
    benchmark::DoNotOptimize(r.text().data());
  }
  report(state, EngineReply(R"({"cmd":"prepareBurn"})").text());
}
BENCHMARK(PhotoPrepareBurnFirstTime)->Unit(benchmark::kMillisecond)->MinTime(2);

// The preview's picture of the photo's burn, as the burn page asks for it
// beside a window of about 1600 x 1000: the moves kept in their compact
// form, the pixels raw. A fingerprint of the pixels must stay as it was.
void PhotoRenderBurn(benchmark::State& state) {
  orva::EngineState::instance().reset();
  call(photoDesign());
  call(R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null,"compactMoves":true})");
  const std::string request = R"({"cmd":"renderBurn","pixelsPerMM":2.35,"travel":false,"packedRaster":true})";
  for (auto _ : state) {
    EngineReply reply(request);
    benchmark::DoNotOptimize(reply.text().data());
  }
  const EngineReply last(request);
  state.counters["replyHash"] = double(bench::fnv1a(last.text()) >> 16);
  state.counters["replyBytes"] = double(last.text().size());
}
BENCHMARK(PhotoRenderBurn)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each dither alone over the photo's 6 Mpx, as the burn's first pass makes
// its levels (the rows already in).
const char* kDithers[] = {"threshold", "ordered", "floydSteinberg", "atkinson", "jarvis", "stucki"};
void DitherOfAPhoto(benchmark::State& state) {
  const char* name = kDithers[state.range(0)];
  state.SetLabel(name);
  const std::string png = photoPng();
  const cv::Mat m = cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_GRAYSCALE);
  orva::raster::GrayImage img{m.cols, m.rows, std::vector<uint8_t>(m.data, m.data + m.total())};
  std::vector<uint8_t> levels(img.pixels.size());
  for (auto _ : state) {
    orva::raster::dither(img, name, false, levels.data(), nullptr);
    benchmark::DoNotOptimize(levels.data());
  }
  state.counters["pixels"] =
      benchmark::Counter(double(img.pixels.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(DitherOfAPhoto)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(1);

void OutlinesWithKerf(benchmark::State& state) {
  orva::EngineState::instance().reset();
  json d = baseDesign(
      {{"id", "L1"}, {"name", "Cut"}, {"mode", "line"}, {"speed", 600}, {"power", 100}, {"orvaOffset", 0.1}});
  json shapes = json::array();
  // 200 × 100 circles of 100 points, 0.6 mm radius, 1.5 mm apart.
  for (int i = 0; i < 20000; ++i) {
    const double cx = 10 + (i % 200) * 1.5, cy = 10 + (i / 200) * 1.5;
    std::vector<double> pts;
    for (int k = 0; k < 100; ++k) {
      const double a = 2 * M_PI * k / 100;
      pts.push_back(0.6 + 0.6 * std::cos(a));
      pts.push_back(0.6 + 0.6 * std::sin(a));
    }
    std::string id = std::to_string(i);
    id.insert(id.begin(), 's');
    shapes.push_back(
        {{"id", id},
         {"kind", "path"},
         {"placement", {{"x", cx - 0.6}, {"y", cy - 0.6}, {"width", 1.2}, {"height", 1.2}, {"rotation", 0}}},
         {"localSize", {1.2, 1.2}},
         {"lines", {{{"points", pts}, {"layer", "L1"}, {"closed", true}}}}});
  }
  d["shapes"] = shapes;
  call(json{{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}}.dump());
  for (auto _ : state) {
    EngineReply reply(R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null})");
    benchmark::DoNotOptimize(reply.text().data());
  }
  report(state, EngineReply(R"({"cmd":"prepareBurn"})").text());
}
BENCHMARK(OutlinesWithKerf)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
