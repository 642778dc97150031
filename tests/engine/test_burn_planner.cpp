// The time estimate is planned while the G-code is written, letting go of
// blocks as soon as their speeds are settled. It must give exactly what
// planning the whole list at once gives, which this reference does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "gcode/estimate.h"

namespace {

using orva::MachineLimits;
using orva::MotionMove;

double axes(double limit, double ux, double uy) {
  const double m = std::max(std::fabs(ux), std::fabs(uy));
  return m > 0 ? limit / m : limit;
}

// GRBL's planner over the whole list: junction limits, the planner window's
// stopping bound, a backward and a forward pass, a trapezoid per block.
double wholeListSeconds(const std::vector<MotionMove>& moves, const MachineLimits& limits) {
  struct B {
    double d, vn2, a, m;
  };
  const double accel = limits.acceleration, rapid = limits.rapidRate / 60, dev = limits.junctionDeviation;
  std::vector<B> bs;
  double seconds = 0, x = 0, y = 0, pux = 0, puy = 0, pvn2 = 0;
  bool stop = true;
  for (const MotionMove& mv : moves) {
    if (mv.dwellSeconds > 0) seconds += mv.dwellSeconds;
    if (mv.stopBefore || mv.dwellSeconds > 0) stop = true;
    const double dx = mv.x - x, dy = mv.y - y, d = std::sqrt(dx * dx + dy * dy);
    if (d < 1e-9) continue;
    x = mv.x;
    y = mv.y;
    const double ux = dx / d, uy = dy / d, maxRate = axes(rapid, ux, uy);
    const double vn = mv.rapid ? maxRate : std::min(std::max(mv.feed, 1.0) / 60, maxRate);
    B b{d, vn * vn, axes(accel, ux, uy), 0};
    if (!stop) {
      const double c = -(pux * ux + puy * uy);
      double j;
      if (c > 0.999999) {
        j = 0;
      } else if (c < -0.999999) {
        j = std::numeric_limits<double>::infinity();
      } else {
        const double jx = ux - pux, jy = uy - puy, jl = std::sqrt(jx * jx + jy * jy);
        const double s = std::sqrt(0.5 * (1 - c));
        j = axes(accel, jx / jl, jy / jl) * dev * s / (1 - s);
      }
      b.m = std::min({j, b.vn2, pvn2});
    }
    bs.push_back(b);
    pux = ux;
    puy = uy;
    pvn2 = b.vn2;
    stop = false;
  }
  const size_t n = bs.size(), w = size_t(limits.plannerBlocks);
  auto reach = [&](size_t k) { return 2 * bs[k].a * bs[k].d; };
  if (w > 1 && n > w) {
    double sum = 0;
    for (size_t k = 1; k < w; ++k) sum += reach(k);
    for (size_t i = 0; i + w < n; ++i) {
      bs[i + 1].m = std::min(bs[i + 1].m, sum);
      if ((i & 1023) == 1023) {
        sum = 0;
        for (size_t k = i + 2; k <= i + w; ++k) sum += reach(k);
      } else {
        sum += reach(i + w) - reach(i + 1);
      }
    }
  }
  double next = 0;
  for (size_t i = n; i-- > 0;) next = bs[i].m = std::min(bs[i].m, next + reach(i));
  for (size_t i = 0; i < n; ++i) {
    const double v0s = bs[i].m;
    double v1s = std::min(i + 1 < n ? bs[i + 1].m : 0.0, v0s + reach(i));
    if (i + 1 < n) bs[i + 1].m = v1s;
    const B& b = bs[i];
    const double v0 = std::sqrt(v0s), v1 = std::sqrt(v1s);
    const double up = (b.vn2 - v0s) / (2 * b.a), down = (b.vn2 - v1s) / (2 * b.a);
    if (up + down <= b.d) {
      const double vn = std::sqrt(b.vn2);
      seconds += (vn - v0) / b.a + (vn - v1) / b.a + (b.d - up - down) / vn;
    } else {
      const double peak = std::sqrt(std::max({(2 * b.a * b.d + v0s + v1s) / 2, v0s, v1s}));
      seconds += (peak - v0) / b.a + (peak - v1) / b.a;
    }
  }
  return seconds;
}

MotionMove to(double x, double y, double feed, bool rapid = false) {
  MotionMove m;
  m.x = x;
  m.y = y;
  m.feed = feed;
  m.rapid = rapid;
  return m;
}

// Raster rows (runs of short moves, a reversal at each end), a spiral whose
// gentle corners never settle a speed on their own, random jumps with stops
// and dwells, and moves that go nowhere: each long enough to cross the
// window's refresh.
std::vector<std::vector<MotionMove>> moveSets() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<MotionMove>> all(3);
  double x = 0, y = 0;
  for (int row = 0; row < 60; ++row) {
    const double dir = row % 2 ? -1 : 1;
    all[0].push_back(to(x, y -= 0.1, 6000));
    for (int k = 0; k < 60; ++k) all[0].push_back(to(x += dir * (0.1 + 0.3 * u(rng)), y, 6000));
  }
  for (int i = 0; i < 5000; ++i) {
    const double a = i * 0.0628, r = 1 + i / 200.0;
    all[1].push_back(to(5 + r * std::cos(a), 5 + r * std::sin(a), 600));
  }
  for (int i = 0; i < 4000; ++i) {
    MotionMove m = u(rng) < 0.03 && !all[2].empty()
                       ? all[2].back()
                       : to(u(rng) * 100, u(rng) * 100, 100 + u(rng) * 20000, u(rng) < 0.2);
    m.stopBefore = u(rng) < 0.01;
    m.dwellSeconds = u(rng) < 0.005 ? u(rng) : 0;
    all[2].push_back(m);
  }
  return all;
}

TEST(BurnPlanner, StreamedPlanEqualsTheWholeListPlanExactly) {
  const auto all = moveSets();
  for (size_t c = 0; c < all.size(); ++c) {
    for (int window : {15, 0, 1, 2, 16}) {
      for (double accel : {1000.0, 200.0, 5000.0}) {
        SCOPED_TRACE(testing::Message() << "case " << c << " window " << window << " accel " << accel);
        MachineLimits limits;
        limits.plannerBlocks = window;
        limits.acceleration = accel;
        const double expected = wholeListSeconds(all[c], limits);
        EXPECT_EQ(orva::estimateSeconds(all[c], limits), expected);
        // Fed one move at a time, as the G-code writer does.
        double dwell = 0;
        for (const MotionMove& m : all[c]) dwell += m.dwellSeconds;
        orva::MotionPlanner planner(limits, 0, 0, dwell);
        for (const MotionMove& m : all[c]) planner.add(m);
        EXPECT_EQ(planner.finish(), expected);
        EXPECT_GT(expected, 0);
      }
    }
  }
}

}  // namespace
