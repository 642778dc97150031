// The design editor's hot paths, measured through orva_call exactly as the
// application calls them: request bytes in, whole reply bytes out.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine_state.h"
#include "orva_ffi.h"

using nlohmann::json;

namespace {

std::string call(const std::string& request) {
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &len);
  std::string out(reinterpret_cast<const char*>(reply), size_t(len));
  orva_free(reply, len);
  return out;
}

// The engine's own cost: the reply is handed back untouched, as the
// application's parser would read it straight from the engine's buffer.
size_t callInEngine(const std::string& request) {
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &len);
  benchmark::DoNotOptimize(reply);
  orva_free(reply, len);
  return size_t(len);
}

json okOf(const std::string& request) {
  json r = json::parse(call(request));
  if (!r.contains("ok")) throw std::runtime_error(r.dump());
  return r["ok"];
}

// `head` is a request without its closing brace; "known" goes last, as the
// application sends it.
std::string withKnown(std::string head, const std::string& known) {
  head += R"(,"known":)";
  head += known;
  head += '}';
  return head;
}

std::string numbered(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// A closed polygon of `n` points round (cx, cy); with `perMM`, each
// coordinate rounded to that fraction of a millimetre, as an import rounds.
json circle(double cx, double cy, double r, int n, double perMM = 0) {
  json pts = json::array();
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (perMM > 0) {
      x = std::round(x * perMM) / perMM;
      y = std::round(y * perMM) / perMM;
    }
    pts.push_back(x);
    pts.push_back(y);
  }
  return pts;
}

// A design file's text of `count` shapes, each one closed outline of
// `points` points (rounded to 1/`perMM` mm when given).
std::string designText(int count, int points, double spacing, double radius, double perMM = 0) {
  orva::EngineState::instance().reset();
  json d = okOf(R"({"cmd":"design"})");
  const std::string layer = d["layers"][0]["id"];
  d["shapes"] = json::array();
  for (int i = 0; i < count; ++i) {
    double x = (i % 70) * spacing, y = (i / 70) * spacing;
    d["shapes"].push_back(
        {{"id", numbered("s", i)},
         {"rev", numbered("r", i)},
         {"kind", "path"},
         {"name", "Circle"},
         {"placement", {{"x", x}, {"y", y}, {"width", 2 * radius}, {"height", 2 * radius}, {"rotation", 0}}},
         {"localSize", {2 * radius, 2 * radius}},
         {"lines", {{{"points", circle(radius, radius, radius, points, perMM)}, {"layer", layer}, {"closed", true}}}}});
  }
  return d.dump();
}

std::string base64(const std::string& bytes) {
  std::string b64;
  {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
      b64 += tbl[n >> 18];
      b64 += tbl[(n >> 12) & 63];
      b64 += tbl[(n >> 6) & 63];
      b64 += tbl[n & 63];
    }
    if (i < bytes.size()) {
      uint32_t n = uint8_t(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
      b64 += tbl[n >> 18];
      b64 += tbl[(n >> 12) & 63];
      b64 += i + 1 < bytes.size() ? tbl[(n >> 6) & 63] : '=';
      b64 += '=';
    }
  }
  return b64;
}

// The "known" map of every shape of `view`, in the view's order, as the
// application's line cache keeps it.
std::string knownOf(const json& view) {
  nlohmann::ordered_json known = nlohmann::ordered_json::object();
  for (const auto& s : view["shapes"]) known[s["id"].get<std::string>()] = s["rev"];
  return known.dump();
}

// Opens a design of `count` shapes, each one closed outline of `points`
// points, the way the application opens a file (no design file is kept),
// and returns the "known" map of every shape's revision.
std::string loadDesign(int count, int points, double spacing, double radius) {
  const std::string b64 = base64(designText(count, points, spacing, radius));
  return knownOf(okOf(json{{"cmd", "replaceDesign"}, {"data", b64}}.dump()));
}

// A folder for design files, removed with everything in it at the end.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Opens a design file of `count` shapes as the application opens its
// current design at start: every committed edit saves it.
std::string openDesignFile(const Folder& folder, int count, int points, double spacing, double radius) {
  const std::string text = designText(count, points, spacing, radius, 1000);
  const auto file = folder.path / "current.orva";
  std::ofstream(file, std::ios::binary) << text;
  return knownOf(okOf(json{{"cmd", "open"}, {"path", file.string()}}.dump()));
}

void BM_LiveDragOneShape(benchmark::State& state) {
  const std::string known = loadDesign(5000, 200, 12, 5);
  call(R"({"cmd":"select","id":"s42"})");
  call(R"({"cmd":"beginChange"})");
  double x = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    x += 0.25;
    std::string req = R"({"cmd":"setPlacements","live":true,"placements":{"s42":{"x":)";
    req += std::to_string(x);
    req += R"(,"y":10,"width":10,"height":10,"rotation":0}},"known":)";
    req += known;
    req += "}";
    bytes = callInEngine(req);
  }
  call(R"({"cmd":"endChange"})");
  state.counters["replyBytes"] = double(bytes);
  state.counters["knownBytes"] = double(known.size());
}
BENCHMARK(BM_LiveDragOneShape)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state) {
  const std::string known = loadDesign(5000, 200, 12, 5);
  call(R"({"cmd":"select","id":"s7"})");
  call(withKnown(R"({"cmd":"setPlacements","placements":{"s7":{"x":3,"y":4,"width":10,"height":10,"rotation":0}})",
                 known));
  const std::string undo = withKnown(R"({"cmd":"undo")", known);
  const std::string redo = withKnown(R"({"cmd":"redo")", known);
  for (auto _ : state) {
    callInEngine(undo);
    callInEngine(redo);
  }
  state.SetLabel("one undo + one redo per iteration");
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMicrosecond);

void BM_CombineUnion200Circles(benchmark::State& state) {
  const std::string known = loadDesign(200, 128, 6, 5);  // neighbours overlap
  for (auto _ : state) {
    state.PauseTiming();
    call(R"({"cmd":"selectAll"})");
    state.ResumeTiming();
    std::string r = call(withKnown(R"({"cmd":"combine","op":"union")", known));
    state.PauseTiming();
    if (r.find("\"ok\"") == std::string::npos) state.SkipWithError(r.c_str());
    call(R"({"cmd":"undo"})");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CombineUnion200Circles)->Unit(benchmark::kMillisecond);

// A committed move of shape s42, "known" last as the application sends it.
std::string moveS42(double x, const std::string& known) {
  return withKnown(R"({"cmd":"setPlacements","placements":{"s42":{"x":)" + std::to_string(x) +
                       R"(,"y":10,"width":10,"height":10,"rotation":0}})",
                   known);
}

// A committed edit of one shape in a 5,000-shape design whose file is kept:
// the edit's own time (the file is written after the reply), or, with
// `untilOnDisk`, until the file holds it (written, synced and renamed).
void committedEdit(benchmark::State& state, bool untilOnDisk) {
  Folder folder;
  const std::string known = openDesignFile(folder, 5000, 200, 12, 5);
  call(R"({"cmd":"select","id":"s42"})");
  double x = 0;
  for (auto _ : state) {
    x += 0.25;
    callInEngine(moveS42(x, known));
    if (untilOnDisk) orva::EngineState::instance().waitForSave();
  }
  orva::EngineState::instance().waitForSave();
  state.counters["fileBytes"] = double(std::filesystem::file_size(folder.path / "current.orva"));
}
void BM_CommittedEditOneShapeSaved(benchmark::State& state) { committedEdit(state, false); }
void BM_CommittedEditOneShapeUntilOnDisk(benchmark::State& state) { committedEdit(state, true); }
BENCHMARK(BM_CommittedEditOneShapeSaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommittedEditOneShapeUntilOnDisk)->Unit(benchmark::kMillisecond);

// Opening a design of 100,000 small shapes (eight-point outlines), by "open"
// of its file or by "replaceDesign" of it, whole reply included.
void openLarge(benchmark::State& state, bool replace) {
  Folder folder;
  const std::string text = designText(100000, 8, 3, 1, 1000);
  const auto file = folder.path / "big.orva";
  std::ofstream(file, std::ios::binary) << text;
  const std::string request = replace ? json{{"cmd", "replaceDesign"}, {"data", "file:" + file.string()}}.dump()
                                      : json{{"cmd", "open"}, {"path", file.string()}}.dump();
  for (auto _ : state) {
    state.PauseTiming();
    orva::EngineState::instance().reset();
    state.ResumeTiming();
    if (callInEngine(request) < text.size() / 2) state.SkipWithError("the design was refused");
  }
  state.counters["fileBytes"] = double(text.size());
}
void BM_Open100000Shapes(benchmark::State& state) { openLarge(state, false); }
void BM_ReplaceDesign100000Shapes(benchmark::State& state) { openLarge(state, true); }
BENCHMARK(BM_Open100000Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceDesign100000Shapes)->Unit(benchmark::kMillisecond);

}  // namespace
