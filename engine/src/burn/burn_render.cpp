#include "burn/burn_render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "burn/gcode_writer.h"

namespace orva {

namespace {
// The biggest picture the preview is given; finer requests are drawn coarser.
constexpr double kMaxPixels = 16.0e6;
// A burnt line is drawn this wide (a typical beam), never under one pixel.
constexpr double kBeamWidth = 0.12;
static_assert(std::endian::native == std::endian::little, "pixels are made as little-endian words");
// Red, green, blue and no alpha yet, as one little-endian word.
constexpr uint32_t kBurnRGB = 0x2E | 0x17 << 8 | 0x08 << 16;
constexpr uint32_t kTravelRGBA = 0x00 | 0x7A << 8 | 0xFF << 16 | 0x80u << 24;
// Three rows of RGBA pixels are a whole number of base64 groups, so every
// band starts on a group and writes its own stretch of the text.
constexpr int kBlockRows = 3;
// Rows a band has at least: fewer are not worth a thread.
constexpr int kBandRowsAtLeast = 48;
constexpr unsigned kMostBands = 8;

void base64Of(const uint8_t* in, size_t n, char* out) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 2 < n; i += 3, out += 4) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    out[0] = tbl[v >> 18];
    out[1] = tbl[(v >> 12) & 63];
    out[2] = tbl[(v >> 6) & 63];
    out[3] = tbl[v & 63];
  }
  if (i < n) {
    const uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < n ? uint32_t(in[i + 1]) << 8 : 0);
    out[0] = tbl[v >> 18];
    out[1] = tbl[(v >> 12) & 63];
    out[2] = i + 1 < n ? tbl[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

// The moves in runs of a few hundred, each with the lowest and highest y it
// reaches (from where the run starts on): a band passes over a run that
// lies beyond it whole. A photo's rows come in order, so each band looks
// into few runs.
constexpr size_t kRunMoves = 512;
struct Run {
  int32_t lowest, highest;
};

// `part(k)` for k in [0, n) at once, part 0 on the calling thread.
template <class Part>
void onThreads(unsigned n, const Part& part) {
  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < n; ++k) helpers.emplace_back(part, k);
  part(0u);
  for (auto& h : helpers) h.join();
}

// Fewer runs than this a thread are made on one: a thread costs more.
constexpr size_t kRunsAThreadAtLeast = 256;

// The runs of `moves`, their parts made on up to `threads` threads at once:
// a run starts from the y of the move before it, so any part can be made
// on its own.
std::vector<Run> runsOf(std::span<const BurnMove> moves, unsigned threads) {
  std::vector<Run> runs((moves.size() + kRunMoves - 1) / kRunMoves);
  threads = unsigned(std::clamp<size_t>(runs.size() / kRunsAThreadAtLeast, 1, std::max(1u, threads)));
  onThreads(threads, [&](unsigned t) {
    const size_t from = runs.size() * t / threads, to = runs.size() * (t + 1) / threads;
    int32_t y = from ? moves[from * kRunMoves - 1].y : 0;
    for (size_t r = from; r < to; ++r) {
      Run run{y, y};
      for (size_t i = r * kRunMoves, end = std::min(moves.size(), i + kRunMoves); i < end; ++i) {
        y = moves[i].y;
        run.lowest = std::min(run.lowest, y);
        run.highest = std::max(run.highest, y);
      }
      runs[r] = run;
    }
  });
  return runs;
}

// One row of the two canvases as RGBA; `trav` is null without travel.
void rgbaRow(const uint8_t* dark, const uint8_t* trav, int width, uint8_t* out) {
  for (int c = 0; c < width; ++c) {
    const uint32_t px = dark[c] ? kBurnRGB | uint32_t(dark[c]) << 24 : trav && trav[c] ? kTravelRGBA : 0;
    std::memcpy(out + size_t(c) * 4, &px, 4);
  }
}

// `n` pixels of `rows` rows `step` bytes apart, from `at` on, made at least `shade`.
[[gnu::noinline]] void fillWide(uint8_t* at, size_t step, int rows, int n, uint8_t shade) {
  for (int r = 0; r < rows; ++r, at += step)
    for (int c = 0; c < n; ++c) at[c] = std::max(at[c], shade);
}

// Rows [top, bottom) of the picture, drawn from every move that reaches
// them, in order, exactly as on the whole picture: the canvases are the
// whole picture's size, so OpenCV clips each line as it would there. Rows
// outside the band take what falls there and are never read; a row of the
// band is cleared when something first reaches it, and one nothing reaches
// is handed out blank without being looked at.
void drawBand(const PreparedBurn& burn, std::span<const BurnMove> moves, const std::vector<Run>& runs,
              const BurnFrame& f, bool travel, PixelForm form, char* out, int top, int bottom) {
  const double ppm = f.pixelsPerMM, bh = std::max(burn.bed.height, 1.0);
  const int width = f.width;
  cv::Mat dark(f.height, width, CV_8U), trav;
  if (travel) trav.create(f.height, width, CV_8U);
  std::vector<uint8_t> used(size_t(bottom - top), 0);
  // Clears the band's rows of [r0, r1] that nothing reached before; false
  // when none of them is in the band.
  auto reach = [&](double r0, double r1) {
    if (!(r1 >= top && r0 < bottom)) return false;
    const int from = int(std::max(double(top), r0)), to = int(std::min(double(bottom - 1), r1));
    for (int r = from; r <= to; ++r) {
      if (used[size_t(r - top)]) continue;
      used[size_t(r - top)] = 1;
      std::memset(dark.ptr<uint8_t>(r), 0, size_t(width));
      if (travel) std::memset(trav.ptr<uint8_t>(r), 0, size_t(width));
    }
    return true;
  };
  const double half = std::max(kBeamWidth * ppm, 1.0) / 2;
  const int thick = std::max(1, int(std::lround(half * 2)));
  // How far past its ends' rows a line's pixels may lie (its caps are round).
  const double burnReach = thick + 2, travelReach = 2;
  constexpr int kShift = 4;  // sub-pixel bits for cv::line
  auto fx = [&](double x) { return x * ppm; };
  auto fy = [&](double y) { return (bh - y) * ppm; };
  auto sub = [&](double v) { return int(std::lround(v * (1 << kShift))); };
  auto lineReaches = [&](double y0, double y1, double margin) {
    return reach(std::floor(std::min(y0, y1)) - margin, std::ceil(std::max(y0, y1)) + margin);
  };

  // The band's stretch of the bed in thousandths, widened by more than any
  // line reaches: a move with both ends on one side of it draws nothing
  // here, and is passed over on integers alone (every band sees every move).
  const double margin = burnReach + 1;
  const int64_t lowest = int64_t(std::floor((bh - (bottom + margin) / ppm) * 1000)) - 1,
                highest = int64_t(std::ceil((bh - (top - margin) / ppm) * 1000)) + 1;
  auto shadeOf = [](double power) { return uint8_t(std::lround(255 * std::clamp(0.25 + 0.75 * power, 0.0, 1.0))); };
  // The rows a scan move along `y` covers, and whether any is the band's.
  struct ScanRows {
    int r0 = 0, r1 = -1;
    bool reached = false;
  };
  auto scanRowsAt = [&](int32_t y) __attribute__((noinline)) {
    const double yc = fy(y / 1000.0);
    ScanRows rows;
    rows.r0 = std::max(top, int(std::floor(yc - half)));
    rows.r1 = std::min(bottom - 1, int(std::ceil(yc + half)) - 1);
    rows.reached = rows.r0 <= rows.r1 && reach(rows.r0, rows.r1);
    return rows;
  };
  // Every move but a scan move that burns: lines drawn by OpenCV, out of
  // the way of the scan moves' loop.
  auto drawLine = [&](const BurnMove& m, int32_t fromX, int32_t fromY) __attribute__((noinline)) {
    const double px = fromX / 1000.0, py = fromY / 1000.0;
    const double x = m.x / 1000.0, y = m.y / 1000.0, power = m.power / 1000.0;
    if (power > 0) {
      const uint8_t a = shadeOf(power);
      if (lineReaches(fy(py), fy(y), burnReach)) {
        cv::line(dark, cv::Point(sub(fx(px)), sub(fy(py))), cv::Point(sub(fx(x)), sub(fy(y))), cv::Scalar(a), thick,
                 cv::LINE_8, kShift);
      }
    } else if (travel && m.kind == 0 && lineReaches(fy(py), fy(y), travelReach)) {
      cv::line(trav, cv::Point(sub(fx(px)), sub(fy(py))), cv::Point(sub(fx(x)), sub(fy(y))), cv::Scalar(255), 1,
               cv::LINE_8, kShift);
    }
  };
  // A photo's rows are runs of scan moves along one y, mostly at a few
  // powers: the rows a y covers and the shade of a power are kept from one
  // move to the next, and each move fills its pixels with nothing else in
  // the loop's way. Its columns are floor() and ceil() of where its ends
  // fall, each from one truncation: exact within the clamp, which moves
  // only columns off the picture, farther than any line reaches.
  uint8_t* const darkBits = dark.data;
  const size_t darkStep = dark.step[0];
  const double wide = double(width) + 2;
  ScanRows rows;
  int32_t rowsY = 0;
  bool rowsKnown = false;
  uint16_t shadePower = 0;
  uint8_t shade = shadeOf(0);
  int32_t lastX = 0, lastY = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t first = r * kRunMoves, end = std::min(moves.size(), first + kRunMoves);
    if (runs[r].highest < lowest || runs[r].lowest > highest) {
      lastX = moves[end - 1].x;
      lastY = moves[end - 1].y;
      continue;
    }
    for (size_t i = first; i < end; ++i) {
      const BurnMove& m = moves[i];
      const int32_t fromX = std::exchange(lastX, m.x), fromY = std::exchange(lastY, m.y);
      if (std::max(m.y, fromY) < lowest || std::min(m.y, fromY) > highest) continue;
      if (m.power == 0 || m.y != fromY) {
        // A laser move at no power draws nothing, nor travel left out: a
        // dithered photo's rows are half such gaps.
        if (m.power > 0 || (travel && m.kind == 0)) drawLine(m, fromX, fromY);
        continue;
      }
      // A scan move: the rows the beam covers filled, keeping the darkest value.
      if (!rowsKnown || rowsY != m.y) {
        rows = scanRowsAt(m.y);
        rowsY = m.y;
        rowsKnown = true;
      }
      if (!rows.reached) continue;
      if (shadePower != m.power) {
        shadePower = m.power;
        shade = shadeOf(m.power / 1000.0);
      }
      const double from = std::clamp(fx(fromX / 1000.0), -2.0, wide), to = std::clamp(fx(m.x / 1000.0), -2.0, wide);
      const int tFrom = int(from), tTo = int(to);
      const int floorFrom = tFrom - (double(tFrom) > from), ceilFrom = tFrom + (double(tFrom) < from);
      const int floorTo = tTo - (double(tTo) > to), ceilTo = tTo + (double(tTo) < to);
      const int c0 = std::max(0, std::min(floorFrom, floorTo)),
                c1 = std::min(width - 1, std::max(ceilFrom, ceilTo) - 1);
      const int n = c1 - c0 + 1;
      if (n <= 0) continue;
      const uint8_t a = shade;
      uint8_t* row = darkBits + size_t(rows.r0) * darkStep + size_t(c0);
      if (n > 4) {
        fillWide(row, darkStep, rows.r1 - rows.r0 + 1, n, a);
        continue;
      }
      // A photo's move is a pixel or two at the preview's scale: no loop
      // to set up for so few.
      for (int k = rows.r0; k <= rows.r1; ++k, row += darkStep)
        for (int c = 0; c < 4; ++c)
          if (c < n) row[c] = std::max(row[c], a);
    }
  }

  const size_t rowBytes = size_t(width) * 4;
  auto rowInto = [&](int r, uint8_t* o) {
    if (used[size_t(r - top)]) rgbaRow(dark.ptr<uint8_t>(r), travel ? trav.ptr<uint8_t>(r) : nullptr, width, o);
    else std::memset(o, 0, rowBytes);
  };
  if (form == PixelForm::rgba) {
    for (int r = top; r < bottom; ++r) rowInto(r, reinterpret_cast<uint8_t*>(out) + size_t(r) * rowBytes);
    return;
  }
  // A block of rows made into RGBA and at once into text, while in the cache.
  std::vector<uint8_t> block(rowBytes * kBlockRows);
  for (int b = top; b < bottom; b += kBlockRows) {
    const int rows = std::min(kBlockRows, bottom - b);
    for (int r = b; r < b + rows; ++r) rowInto(r, block.data() + size_t(r - b) * rowBytes);
    base64Of(block.data(), rowBytes * size_t(rows), out + size_t(b) * rowBytes / 3 * 4);
  }
}

// Fewer moves than this a thread are read on one (see readStretchesFrom).
std::atomic<size_t> movesAThreadAtLeast{size_t(1) << 18};

// The shared moves into `out`, the stretches they were written in shared
// among up to `threads` threads by their moves; false when they are too
// few to be worth it, or when any stretch could not be read (the whole is
// then read in one pass, which stops where the bytes do).
bool decodeInParts(const SharedMoves& shared, std::vector<BurnMove>& out, unsigned threads) {
  const size_t count = shared.count(), stretches = shared.stretches();
  threads = unsigned(std::min<size_t>({threads, stretches, count / std::max<size_t>(1, movesAThreadAtLeast.load())}));
  if (threads < 2) return false;
  out.resize(count);
  // Thread t reads stretches [first[t], first[t + 1]), about count / threads
  // moves.
  std::vector<size_t> first(threads + 1, stretches);
  first[0] = 0;
  for (size_t k = 0, t = 1; k < stretches && t < threads; ++k)
    if (shared.stretchStart(k) >= count * t / threads) first[t++] = k;
  std::vector<char> read(threads, 0);
  auto part = [&](unsigned t) {
    read[t] = shared.forEachIn(first[t], first[t + 1], [&](size_t i, const BurnMove& m) { out[i] = m; });
  };
  onThreads(threads, part);
  return std::all_of(read.begin(), read.end(), [](char r) { return r != 0; });
}

unsigned cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? std::min(n, kMostBands) : 1;
}
}  // namespace

BurnFrame burnFrame(const PreparedBurn& burn, double ppm) {
  const double bw = std::max(burn.bed.width, 1.0), bh = std::max(burn.bed.height, 1.0);
  ppm = std::min(ppm, std::sqrt(kMaxPixels / (bw * bh)));
  BurnFrame f;
  f.width = std::max(1, int(std::ceil(bw * ppm)));
  f.height = std::max(1, int(std::ceil(bh * ppm)));
  while (double(f.width) * f.height > kMaxPixels * 1.01) {
    ppm *= 0.99;
    f.width = std::max(1, int(std::ceil(bw * ppm)));
    f.height = std::max(1, int(std::ceil(bh * ppm)));
  }
  f.pixelsPerMM = ppm;
  return f;
}

void drawBurn(const PreparedBurn& burn, const BurnFrame& f, bool travel, PixelForm form, char* out, unsigned bands) {
  if (bands == 0) bands = cores();
  bands = std::max(1u, std::min(bands, unsigned(std::max(1, f.height / kBandRowsAtLeast))));
  // Band edges on whole blocks of rows.
  const int blocks = (f.height + kBlockRows - 1) / kBlockRows;
  const int bandRows = (blocks + int(bands) - 1) / int(bands) * kBlockRows;
  // Moves held in the reply's compact form are decoded once here, not once
  // a band; in a kept room, whose pages need no clearing.
  std::vector<BurnMove> decoded;
  std::span<const BurnMove> moves(burn.moves);
  if (burn.shared.any()) {
    decoded = movesRoom().take();
    if (!decodeInParts(burn.shared, decoded, bands)) {
      decoded.clear();
      burn.forEachMove([&](const BurnMove& m) { decoded.push_back(m); });
    }
    moves = decoded;
  }
  const std::vector<Run> runs = runsOf(moves, bands);
  std::vector<std::exception_ptr> errors(bands);
  auto band = [&](unsigned k) {
    try {
      const int top = std::min(f.height, int(k) * bandRows), bottom = std::min(f.height, top + bandRows);
      if (top < bottom) drawBand(burn, moves, runs, f, travel, form, out, top, bottom);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  onThreads(bands, band);
  movesRoom().giveBack(std::move(decoded));
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
}

void readStretchesFrom(size_t moves) { movesAThreadAtLeast = moves; }

BurnPicture renderBurn(const PreparedBurn& burn, double ppm, bool travel, unsigned bands) {
  const BurnFrame f = burnFrame(burn, ppm);
  BurnPicture pic;
  pic.width = f.width;
  pic.height = f.height;
  pic.rgba.resize(f.rgbaBytes());
  drawBurn(burn, f, travel, PixelForm::rgba, reinterpret_cast<char*>(pic.rgba.data()), bands);
  return pic;
}

}  // namespace orva
