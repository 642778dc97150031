// "job" on a large raster file, as a background worker sends it: the whole
// request through orva_call, the reply copied out and freed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_memory.h"
#include "json.h"
#include "orva_ffi.h"

namespace {

// A raster burn as other programs write it: one line per power run, rows
// back and forth with a rapid between them, blanks between words.
const std::string& rasterText() {
  static const std::string text = [] {
    std::string t = "; raster\nG21\nG90\nM4\nF6000\n";
    char buf[64];
    int lines = 5;
    for (int row = 0; lines < 1000000; ++row) {
      const double y = 10 + row * 0.1;
      std::snprintf(buf, sizeof buf, "G0 X10 Y%.3f S0\n", y);
      t += buf;
      ++lines;
      for (int k = 0; k < 999 && lines < 1000000; ++k, ++lines) {
        const double x = row % 2 ? 209.8 - k * 0.2 : 10.2 + k * 0.2;
        std::snprintf(buf, sizeof buf, "G1 X%.3f Y%.3f S%d\n", x, y, (row * 7 + k * 13) % 1000);
        t += buf;
      }
    }
    return t;
  }();
  return text;
}

std::string request(bool cmdFirst, bool place) {
  std::string text = orva::Json(rasterText()).dump();
  std::string r;
  if (cmdFirst) r = "{\"cmd\":\"job\",\"name\":\"raster.nc\",\"text\":" + text;
  else r = "{\"name\":\"raster.nc\",\"text\":" + text;
  if (place) r += ",\"placeAt\":[12.5,40]";
  if (!cmdFirst) r += ",\"cmd\":\"job\"";
  r += "}";
  return r;
}

void run(benchmark::State& state, const std::string& req) {
  intptr_t len = 0;
  size_t replySize = 0;
  for (auto _ : state) {
    uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(req.data()), intptr_t(req.size()), &len);
    replySize = size_t(len);
    if (len < 7 || std::string(reinterpret_cast<char*>(reply), 6) != "{\"ok\":") state.SkipWithError("job refused");
    orva_free(reply, len);
  }
  // orva_call's copy of the reply comes from malloc, outside the count,
  // and lives beside the engine's own reply text at the end: add it.
  double peak = double(orva::bench::peakAdded([&] {
                  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(req.data()), intptr_t(req.size()), &len);
                  orva_free(reply, len);
                })) +
                double(len);
  const double textSize = double(rasterText().size());
  state.counters["textMB"] = textSize / 1e6;
  state.counters["replyMB"] = double(replySize) / 1e6;
  state.counters["peakAddedMB"] = peak / 1e6;
  state.counters["peakPerText"] = peak / textSize;
  state.counters["peakWithRequestPerText"] = (peak + double(req.size())) / textSize;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(textSize));
}

void BM_JobRaster1M(benchmark::State& state) { run(state, request(true, false)); }
BENCHMARK(BM_JobRaster1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JobRaster1MPlaced(benchmark::State& state) { run(state, request(true, true)); }
BENCHMARK(BM_JobRaster1MPlaced)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same request with "cmd" last: the generic reader parses it whole first.
void BM_JobRaster1MGenericReader(benchmark::State& state) { run(state, request(false, false)); }
BENCHMARK(BM_JobRaster1MGenericReader)->Unit(benchmark::kMillisecond)->Iterations(3);

// What that generic parse alone costs.
void BM_ParseRequestOnly(benchmark::State& state) {
  std::string req = request(true, false);
  for (auto _ : state) {
    orva::Json j = orva::Json::parse(req);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_ParseRequestOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
