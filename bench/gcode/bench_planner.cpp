// The time estimate's planner on what the big photo burn hands it: a
// dithered photo's rows, both ways, on the thousandths the G-code says.
// Planned on the calling thread, and through the planner's own thread as
// the G-code writer feeds it (counters: nanoseconds per move, and the
// process's CPU per move, which is what the two cores of a burn pay).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "bench_measures.h"
#include "gcode/estimate.h"
#include "gcode/planner_thread.h"

namespace {

// The process benchmark's speed, and the layers' default: slow enough that
// a dot's block can stop within itself, which closes the plan every few.
constexpr double kInterval = 0.1, kOverscan = 2.5, kSpeed = 6000, kDefaultSpeed = 1000;
// White runs this long are crossed at the rapid rate (overscan both sides
// and the G-code writer's slack); shorter ones burn at S0.
constexpr double kGapToSplit = 2 * kOverscan + 5;

// The photo tones of the process benchmark, Floyd–Steinberg dithered to on
// and off, one row at a time.
std::vector<uint8_t> ditheredRow(int w, int h, int y, std::vector<float>& error, std::vector<float>& below) {
  std::vector<uint8_t> on(static_cast<size_t>(w));
  std::fill(below.begin(), below.end(), 0.0f);
  for (int x = 0; x < w; ++x) {
    uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
    n ^= n >> 15;
    n *= 2654435761u;
    n ^= n >> 13;
    const double tone =
        std::clamp(128 + 90 * std::sin(x * 17.6 / w) * std::cos(y * 15.4 / h) + int(n % 49) - 24, 0.0, 255.0);
    const float dark = float(255 - tone) + error[size_t(x)];
    on[size_t(x)] = dark > 127.5f;
    const float e = dark - (on[size_t(x)] ? 255.0f : 0.0f);
    if (x + 1 < w) error[size_t(x) + 1] += e * 7 / 16;
    if (x > 0) below[size_t(x) - 1] += e * 3 / 16;
    below[size_t(x)] += e * 5 / 16;
    if (x + 1 < w) below[size_t(x) + 1] += e / 16;
  }
  error.swap(below);
  return on;
}

double word(double mm) { return double(std::llround(mm * 1000)) / 1000.0; }

std::vector<orva::MotionMove> photoMoves(int w, int rows, double speed) {
  std::vector<orva::MotionMove> moves;
  std::vector<float> error(static_cast<size_t>(w)), below(static_cast<size_t>(w));
  auto to = [&](double x, double y, bool rapid) { moves.push_back({word(x), word(y), rapid ? 0 : speed, rapid}); };
  for (int r = 0; r < rows; ++r) {
    const std::vector<uint8_t> on = ditheredRow(w, rows, r, error, below);
    struct Span {
      double from, to;
    };
    std::vector<Span> spans;
    for (int c = 0; c < w;) {
      int e = c + 1;
      while (e < w && on[size_t(e)] == on[size_t(c)]) ++e;
      if (on[size_t(c)]) spans.push_back({c * kInterval, e * kInterval});
      c = e;
    }
    if (spans.empty()) continue;
    const bool back = r % 2 == 1;
    if (back) {
      std::reverse(spans.begin(), spans.end());
      for (Span& s : spans) std::swap(s.from, s.to);
    }
    const double dir = back ? -1 : 1, y = 300 - (r + 0.5) * kInterval;
    to(spans[0].from - dir * kOverscan, y, true);
    for (size_t i = 0; i < spans.size(); ++i) {
      if (i > 0 && std::fabs(spans[i].from - spans[i - 1].to) >= kGapToSplit) {
        to(spans[i - 1].to + dir * kOverscan, y, false);
        to(spans[i].from - dir * kOverscan, y, true);
      }
      to(spans[i].from, y, false);
      to(spans[i].to, y, false);
    }
    to(spans.back().to + dir * kOverscan, y, false);
  }
  return moves;
}

// Each photo is made the first time a benchmark asks for it.
const std::vector<orva::MotionMove>& photo(bool slow = false) {
  if (slow) {
    static const auto atDefault = photoMoves(4500, 300, kDefaultSpeed);
    return atDefault;
  }
  static const auto fast = photoMoves(4500, 300, kSpeed);
  return fast;
}

// Plans the photo with `Planner` fed by `feed` each iteration; counters per move.
template <class Planner, class Feed>
void planPhoto(benchmark::State& state, Feed feed) {
  const auto& moves = photo();
  const orva::MachineLimits limits;
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const double start = bench::processCpuSeconds();
    Planner planner(limits);
    for (const orva::MotionMove& m : moves) feed(planner, m);
    benchmark::DoNotOptimize(seconds = planner.finish());
    cpu += bench::processCpuSeconds() - start;
  }
  state.counters["moves"] = double(moves.size());
  state.counters["cpuNsPerMove"] = cpu * 1e9 / double(state.iterations()) / double(moves.size());
  state.counters["estimatedSeconds"] = seconds;
}

void BM_PlanPhoto(benchmark::State& state) {
  planPhoto<orva::MotionPlanner>(state, [](orva::MotionPlanner& p, const orva::MotionMove& m) { p.add(m); });
}
BENCHMARK(BM_PlanPhoto)->Unit(benchmark::kMillisecond);

// The planner's thread's own work: the moves handed over bare, a chunk at a
// time, on the calling thread; Arg 1: at the layers' default speed.
void BM_PlanPhotoInChunks(benchmark::State& state) {
  constexpr size_t kChunk = 4096;
  const auto& moves = photo(state.range(0) != 0);
  const orva::MachineLimits limits;
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const double start = bench::processCpuSeconds();
    orva::MotionPlanner planner(limits);
    for (size_t from = 0; from < moves.size(); from += kChunk)
      planner.addEach(std::min(kChunk, moves.size() - from), [&](size_t j) {
        const orva::MotionMove& m = moves[from + j];
        return std::tuple{m.x, m.y, m.z, m.feed, m.rapid};
      });
    benchmark::DoNotOptimize(seconds = planner.finish());
    cpu += bench::processCpuSeconds() - start;
  }
  state.counters["moves"] = double(moves.size());
  state.counters["cpuNsPerMove"] = cpu * 1e9 / double(state.iterations()) / double(moves.size());
  state.counters["estimatedSeconds"] = seconds;
}
BENCHMARK(BM_PlanPhotoInChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// As the G-code writer hands its moves over: bare, to the planner's thread.
void BM_PlanPhotoOnItsThread(benchmark::State& state) {
  planPhoto<orva::PlannerThread>(
      state, [](orva::PlannerThread& p, const orva::MotionMove& m) { p.add(m.x, m.y, m.z, m.feed, m.rapid); });
}
BENCHMARK(BM_PlanPhotoOnItsThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
