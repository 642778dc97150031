// Import and picture speed: a 5 MB SVG map of 50,000 paths, the burn preview
// of a 24-megapixel photo, and the trace of a 2000 × 2000 line drawing. Each
// goes through orva_call, exactly as the application calls the engine.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "document.h"
#include "engine_state.h"
#include "orva_ffi.h"

namespace {

// The reply text, unparsed: the engine's own time, not the JSON reader's.
std::string callRaw(const std::string& text) {
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(text.data()), intptr_t(text.size()), &len);
  std::string out(reinterpret_cast<const char*>(reply), size_t(len));
  orva_free(reply, len);
  if (out.rfind("{\"ok\"", 0) != 0) throw std::runtime_error(out.substr(0, 200));
  return out;
}

nlohmann::json call(const nlohmann::json& request) {
  const std::string text = request.dump();
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(text.data()), intptr_t(text.size()), &len);
  nlohmann::json out = nlohmann::json::parse(reply, reply + len);
  orva_free(reply, len);
  if (out.contains("error")) throw std::runtime_error(out["error"].get<std::string>());
  return out["ok"];
}

// A map-like drawing: 50,000 paths with lines and curves in eight colours.
std::string bigSvg() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1000);
  const char* colours[] = {"#000000", "#ff0000", "#00aa00", "#0000ff", "#888888", "#aa5500", "#00aaaa", "#aa00aa"};
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='400mm' height='400mm' viewBox='0 0 1000 1000'>\n";
  char buf[256];
  for (int i = 0; i < 50000; ++i) {
    const double x = u(rng), y = u(rng);
    std::snprintf(
        buf, sizeof buf,
        "<path stroke='%s' fill='none' d='M%.2f %.2f l3.1 2.2 l2.7-1.9 c1.5 1 3.2 1 4.1-0.5 l2.2 3.3 l-1.8 2.6 z'/>\n",
        colours[i % 8], x, y);
    s += buf;
  }
  s += "</svg>\n";
  return s;
}

// An uncompressed 24-bit BMP from a pixel function.
template <typename F>
std::string bmp(int w, int h, F grey) {
  const uint32_t row = uint32_t((w * 3 + 3) & ~3), size = 54 + row * uint32_t(h);
  std::string s(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  s[26] = 1;
  s[28] = 24;
  for (int y = 0; y < h; ++y) {
    char* line = s.data() + 54 + size_t(h - 1 - y) * row;
    for (int x = 0; x < w; ++x) {
      const char v = char(grey(x, y));
      line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
    }
  }
  return s;
}

void BM_ImportSvgMap(benchmark::State& state) {
  const std::string svg = bigSvg();
  const std::string request = nlohmann::json{
      {"cmd", "importDrawing"},
      {"kind", "svg"},
      {"data", orva::base64Encode(svg)},
      {"name", "Map"}}.dump();
  state.counters["bytes"] = double(svg.size());
  size_t replyBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    orva::EngineState::instance().reset();
    state.ResumeTiming();
    replyBytes = callRaw(request).size();
  }
  state.counters["replyBytes"] = double(replyBytes);
}
BENCHMARK(BM_ImportSvgMap)->Unit(benchmark::kMillisecond);

// One DXF spline of n control points along a gentle wave: the time per
// point must stay flat as n grows.
std::string splineDxf(int n) {
  const int degree = 3;
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nSPLINE\n8\n0\n70\n8\n71\n3\n";
  for (int k = 0; k < n + degree + 1; ++k) s += "40\n" + std::to_string(std::clamp(k - degree, 0, n - degree)) + "\n";
  char buf[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "10\n%.2f\n20\n%.2f\n", i * 0.01, i % 2 ? 0.01 : 0.0);
    s += buf;
  }
  return s + "0\nENDSEC\n0\nEOF\n";
}

void BM_ImportSpline(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string request = nlohmann::json{
      {"cmd", "importDrawing"},
      {"kind", "dxf"},
      {"data", orva::base64Encode(splineDxf(n))},
      {"name", "S"}}.dump();
  for (auto _ : state) {
    state.PauseTiming();
    orva::EngineState::instance().reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(callRaw(request));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ImportSpline)->RangeMultiplier(2)->Range(25000, 200000)->Complexity()->Unit(benchmark::kMillisecond);

// Adds the picture through a file, as the application does.
std::string addPicture(const std::string& file) {
  orva::EngineState::instance().reset();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orva-bench-" + std::to_string(::getpid()) + ".bmp");
  std::ofstream(path, std::ios::binary) << file;
  nlohmann::json v = call({{"cmd", "addImage"}, {"data", "file:" + path.string()}, {"name", "Photo"}});
  std::filesystem::remove(path);
  return v["shapes"].back()["id"];
}

std::string photo24MP() {
  // 6000 × 4000 with smooth tones and fine noise, like a photo.
  std::mt19937 rng(3);
  return bmp(6000, 4000, [&](int x, int y) {
    return int(127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.002)) + int(rng() % 21) - 10;
  });
}

// Every preview after the first: the photo is decoded once and kept, and a
// slider's changes only re-sample, re-tone and re-dither.
void BM_BurnPreview24MP(benchmark::State& state) {
  const std::string id = addPicture(photo24MP());
  const std::string request = nlohmann::json{{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}}.dump();
  callRaw(request);
  bool bright = false;
  for (auto _ : state) {
    state.PauseTiming();
    // A changed tone, as a slider sends it, so no step can be skipped.
    bright = !bright;
    call({{"cmd", "tone"}, {"id", id}, {"tone", {{"brightness", bright ? 0.1 : 0}, {"contrast", 0}, {"gamma", 1}}}});
    state.ResumeTiming();
    benchmark::DoNotOptimize(callRaw(request));
  }
}
BENCHMARK(BM_BurnPreview24MP)->Unit(benchmark::kMillisecond);

// The first preview of a newly added photo, decoding included.
void BM_BurnPreview24MPFirst(benchmark::State& state) {
  const std::string file = photo24MP();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string id = addPicture(file);
    const std::string request = nlohmann::json{{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}}.dump();
    state.ResumeTiming();
    benchmark::DoNotOptimize(callRaw(request));
  }
}
BENCHMARK(BM_BurnPreview24MPFirst)->Unit(benchmark::kMillisecond);

void BM_Trace2000(benchmark::State& state) {
  // A line drawing: rings and a grid of strokes 3 pixels wide.
  const std::string file = bmp(2000, 2000, [](int x, int y) {
    const double r = std::hypot(x - 1000, y - 1000);
    const bool ring = std::fmod(r, 60) < 3;
    const bool grid = (x % 125) < 3 || (y % 160) < 3;
    return ring || grid ? 0 : 255;
  });
  const std::string id = addPicture(file);
  const std::string request = nlohmann::json{{"cmd", "trace"},  {"id", id},          {"threshold", 0.5},
                                             {"invert", false}, {"smoothing", 0.75}, {"minimumArea", 4}}
                                  .dump();
  for (auto _ : state) benchmark::DoNotOptimize(callRaw(request));
}
BENCHMARK(BM_Trace2000)->Unit(benchmark::kMillisecond);

}  // namespace
