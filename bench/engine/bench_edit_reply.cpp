// An edit's whole round trip through orva_call for a design whose shapes'
// lines the application already holds: request bytes in, view bytes out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine_state.h"
#include "orva_ffi.h"

namespace {

using nlohmann::json;

// The reply has to go back through orva_free with the length orva_call wrote, so its bytes are
// copied into a string first.
std::string roundTrip(const std::string& request) {
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &len);
  std::string out(reinterpret_cast<const char*>(reply), size_t(len));
  orva_free(reply, len);
  return out;
}

std::string numbered(const char* prefix, int i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

// Loads a design of `count` shapes of `points` points and returns the
// "known" map naming every shape with its revision.
json loadDesign(int count, int points) {
  orva::EngineState::instance().reset();
  // The engine's own design serves as the template, so the shapes added below name a layer id that
  // it contains.
  json design = json::parse(roundTrip(R"({"cmd":"design"})"))["ok"];
  const std::string layer = design["layers"][0]["id"];
  json shapes = json::array();
  for (int i = 0; i < count; ++i) {
    json pts = json::array();
    for (int k = 0; k < points; ++k) {
      // Points go in as a flat x, y list round (5, 5) with radius 5, filling the 10 by 10
      // localSize; k = 0 gives (10, 5). The first point isn't repeated at the end, as "closed" is
      // set.
      double a = 2 * M_PI * k / points;
      pts.push_back(5 + 5 * std::cos(a));
      pts.push_back(5 + 5 * std::sin(a));
    }
    // Shapes sit 40 to a row, 10 apart: i = 41 lands at x 10, y 10.
    shapes.push_back(
        {{"id", numbered("s", i)},
         {"rev", numbered("r", i)},
         {"kind", "path"},
         {"name", "Circle"},
         {"placement", {{"x", i % 40 * 10}, {"y", i / 40 * 10}, {"width", 10}, {"height", 10}, {"rotation", 0}}},
         {"localSize", {10, 10}},
         {"lines", {{{"points", pts}, {"layer", layer}, {"closed", true}}}}});
  }
  design["shapes"] = shapes;
  auto path = std::filesystem::temp_directory_path() / "orva-bench-edit-reply.orva";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the engine is asked to read it.
  std::ofstream(path) << design.dump();
  json view = json::parse(roundTrip(json{{"cmd", "replaceDesign"}, {"data", "file:" + path.string()}}.dump()))["ok"];
  std::filesystem::remove(path);
  json known = json::object();
  // Revisions come from the reply, not from the "r" strings written above, so they match what the
  // engine reported.
  for (const auto& s : view["shapes"]) known[s["id"].get<std::string>()] = s["rev"];
  return known;
}

void BM_EditReplyAllKnown(benchmark::State& state) {
  json known = loadDesign(int(state.range(0)), 200);
  // Built once outside the timed loop, so serializing the map isn't measured.
  const std::string request = json{{"cmd", "endChange"}, {"known", known}}.dump();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = roundTrip(request);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["replyBytes"] = double(bytes);
  state.counters["requestBytes"] = double(request.size());
}
BENCHMARK(BM_EditReplyAllKnown)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
