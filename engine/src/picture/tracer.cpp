/*
 * Turns a grey picture into closed outlines in millimetres. Pixels are first cut to a one-bit
 * bitmap, potrace fits curves to its edges, and each curve is replayed through an OutlineBuilder
 * that is given the pixel-to-millimetre map. One PointBudget is handed to every builder, so it
 * spans the whole picture and not a single outline.
 */
#include "picture/tracer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <potracelib.h>

#include "command_table.h"
#include "import/outline_builder.h"

namespace orva {

std::vector<std::vector<double>> traceOutlines(const cv::Mat& grey, const TraceSettings& s, double width,
                                               double height) {
  CV_Assert(grey.type() == CV_8U);
  const int w = grey.cols, h = grey.rows;
  if (w <= 0 || h <= 0) return {};
  constexpr int kBits = int(sizeof(potrace_word) * 8);
  // Words per row, rounded up: with 64-bit words, 65 pixels take 2.
  const int dy = (w + kBits - 1) / kBits;
  std::vector<potrace_word> map(size_t(dy) * size_t(h), 0);
  const double cut = std::clamp(s.threshold, 0.0, 1.0) * 255.0;
  // potrace counts lines from the bottom, so its y axis already points up.
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
    for (int row = r.start; row < r.end; ++row) {
      const uchar* px = grey.ptr<uchar>(row);
      // Each row has words of its own, so the parallel ranges write without a lock.
      potrace_word* line = map.data() + size_t(h - 1 - row) * size_t(dy);
      for (int x = 0; x < w; ++x) {
        // Both tests are strict: at threshold 0.5 the cut is 127.5, so 127 counts as dark and 128
        // as light.
        const bool on = s.invert ? px[x] > cut : px[x] < cut;
        // The leftmost pixel is a word's highest bit, as potrace expects.
        if (on) line[x / kBits] |= potrace_word(1) << (kBits - 1 - x % kBits);
      }
    }
  });
  // Only borrows the words of `map`, which must outlive the trace.
  potrace_bitmap_t bm{w, h, dy, map.data()};
  std::unique_ptr<potrace_param_t, decltype(&potrace_param_free)> param(potrace_param_default(), potrace_param_free);
  if (!param) throw CommandError("Orva ran out of memory while tracing.");
  param->turdsize = static_cast<int>(std::clamp(s.minimumArea, 0.0, 1e9));
  param->alphamax = std::clamp(s.smoothing, 0.0, 4.0);
  param->opticurve = 1;
  param->opttolerance = 0.2;
  param->turnpolicy = POTRACE_TURNPOLICY_MINORITY;
  std::unique_ptr<potrace_state_t, decltype(&potrace_state_free)> state(potrace_trace(param.get(), &bm),
                                                                        potrace_state_free);
  if (!state || state->status != POTRACE_STATUS_OK) throw CommandError("Orva couldn't trace this picture.");

  const Affine toMm{width / w, 0, 0, height / h, 0, 0};
  PointBudget budget;
  std::vector<std::vector<double>> out;
  for (potrace_path_t* path = state->plist; path; path = path->next) {
    const potrace_curve_t& c = path->curve;
    if (c.n <= 0) continue;
    OutlineBuilder b(toMm, budget);
    // A potrace curve is closed: its last segment's end is where the first begins.
    b.moveTo({c.c[c.n - 1][2].x, c.c[c.n - 1][2].y});
    for (int i = 0; i < c.n; ++i) {
      const potrace_dpoint_t* seg = c.c[i];
      // A corner has no seg[0]: its vertex is seg[1] and its end seg[2].
      if (c.tag[i] == POTRACE_CORNER) {
        b.lineTo({seg[1].x, seg[1].y});
        b.lineTo({seg[2].x, seg[2].y});
      } else {
        b.cubicTo({seg[0].x, seg[0].y}, {seg[1].x, seg[1].y}, {seg[2].x, seg[2].y});
      }
    }
    b.close();
    for (auto& sp : b.take()) out.push_back(std::move(sp.points));
  }
  return out;
}

}  // namespace orva
