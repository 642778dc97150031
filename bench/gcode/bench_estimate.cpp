// The planner estimate on the sizes a burn preview meets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "gcode/estimate.h"

namespace {

// A photo raster: 2000 rows of 300 mm with power runs 0.1..2 mm long,
// overscan and a rapid step between rows: about a million moves.
std::vector<orva::MotionMove> raster() {
  std::vector<orva::MotionMove> moves;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> run(0.1, 2.0);
  for (int row = 0; row < 2000; ++row) {
    const double y = row * 0.1;
    const bool forward = row % 2 == 0;
    double x = forward ? -2.5 : 302.5;
    moves.push_back({x, y, 0, true});
    x += forward ? 2.5 : -2.5;
    moves.push_back({x, y, 6000, false});
    while (forward ? x < 300 : x > 0) {
      x += forward ? run(rng) : -run(rng);
      x = std::clamp(x, 0.0, 300.0);
      moves.push_back({x, y, 6000, false});
    }
    moves.push_back({forward ? 302.5 : -2.5, y, 6000, false});
  }
  return moves;
}

void BM_EstimateRaster(benchmark::State& state) {
  const auto moves = raster();
  orva::MachineLimits limits;
  double seconds = 0;
  for (auto _ : state) benchmark::DoNotOptimize(seconds = orva::estimateSeconds(moves, limits));
  state.counters["moves"] = double(moves.size());
  state.counters["estimatedSeconds"] = seconds;
}
BENCHMARK(BM_EstimateRaster)->Unit(benchmark::kMillisecond);

// Vector outlines: 20,000 circles of 100 points each.
void BM_EstimateOutlines(benchmark::State& state) {
  std::vector<orva::MotionMove> moves;
  for (int c = 0; c < 20000; ++c) {
    const double cx = (c % 150) * 2.5, cy = (c / 150) * 2.5;
    moves.push_back({cx + 1, cy, 0, true});
    for (int k = 1; k <= 100; ++k) {
      const double a = 2 * 3.14159265358979 * k / 100;
      moves.push_back({cx + std::cos(a), cy + std::sin(a), 3000, false});
    }
  }
  orva::MachineLimits limits;
  double seconds = 0;
  for (auto _ : state) benchmark::DoNotOptimize(seconds = orva::estimateSeconds(moves, limits));
  state.counters["moves"] = double(moves.size());
  state.counters["estimatedSeconds"] = seconds;
}
BENCHMARK(BM_EstimateOutlines)->Unit(benchmark::kMillisecond);

}  // namespace
