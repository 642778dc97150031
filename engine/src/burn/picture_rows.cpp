#include "burn/picture_rows.h"

#include <algorithm>
#include <utility>

#include "kept_room.h"
#include "page_toucher.h"
#include "raster/dither.h"

namespace orva {

namespace {
constexpr int kRowsAtOnce = 32;
// How far a photo's levels are made ahead of the dither.
constexpr size_t kLevelsAhead = size_t(512) << 10;
}  // namespace

LayerPictures::LayerPictures(const std::vector<const Shape*>& pictures, const ScanSettings& scan, std::string dither,
                             bool invert, const double (&powerOf)[256])
    : scan_(scan), dither_(std::move(dither)), invert_(invert) {
  std::copy(std::begin(powerOf), std::end(powerOf), powerOf_);
  for (const Shape* s : pictures) {
    Picture p;
    p.shape = s;
    p.grid = raster::gridFor(*s, scan.interval);
    pictures_.push_back(std::move(p));
  }
  if (!pictures_.empty()) thread_ = std::thread([this] { run(); });
}

LayerPictures::~LayerPictures() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
}

size_t LayerPictures::pointsAtMost() const {
  size_t n = 0;
  for (const Picture& p : pictures_) n += imageRowPointsAtMost(p.grid, scan_);
  return n;
}

void LayerPictures::run() {
  try {
    for (Picture& p : pictures_) {
      // Sampled a band at a time as the dither wants rows, so the first
      // rows reach the writer before the picture is decoded to its end.
      raster::PictureOnGrid onGrid(*p.shape, p.grid);
      const raster::GrayImage& gray = onGrid.image();
      const size_t cells = size_t(p.grid.columns) * size_t(p.grid.rows);
      std::unique_ptr<uint8_t[]> levels(new uint8_t[cells]);
      uint8_t* out = levels.get();
      {
        std::lock_guard lock(mutex_);
        p.levels = std::move(levels);
        p.cells = cells;
      }
      int counted = 0;
      // The levels' fresh pages are made a little ahead of the dither, off
      // its thread, which the writers wait on.
      PageToucher toucher(kLevelsAhead);
      raster::dither(
          gray, dither_, invert_, out,
          [&](int rows) {
            if (cells >= PageToucher::kWorthFrom)
              toucher.ahead(reinterpret_cast<const char*>(out), cells, size_t(rows) * size_t(p.grid.columns));
            // Counted here, off the writer's core; the lines' parity is all the
            // writer needs of the count before it reaches the last row.
            const size_t lines = countImageLines(out, p.grid, counted, rows, powerOf_);
            counted = rows;
            {
              std::lock_guard lock(mutex_);
              if (stopping_) throw Stopped{};
              p.lines += lines;
              p.ready = rows;
            }
            changed_.notify_all();
          },
          [&](int rows) { onGrid.makeRows(rows); });
      onGrid.letGo();
      {
        std::lock_guard lock(mutex_);
        p.ready = p.grid.rows;
        p.done = true;
      }
      changed_.notify_all();
    }
  } catch (const Stopped&) {
    return;
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

template <class Enough>
void LayerPictures::waitFor(std::unique_lock<std::mutex>& lock, Enough enough) {
  // What came before a failure stands: only what the failure kept from
  // being made raises it.
  changed_.wait(lock, [&] { return enough() || error_; });
  if (!enough()) std::rethrow_exception(error_);
}

bool LayerPictures::anyLine() {
  std::unique_lock lock(mutex_);
  bool found = false;
  waitFor(lock, [&] {
    for (const Picture& p : pictures_) {
      if (p.lines > 0) found = true;
      if (found || !p.done) return found;
    }
    return true;
  });
  return found;
}

size_t LayerPictures::lines() {
  std::unique_lock lock(mutex_);
  waitFor(lock, [&] { return pictures_.empty() || pictures_.back().done; });
  size_t n = 0;
  for (const Picture& p : pictures_) n += p.lines;
  return n;
}

const uint8_t* LayerPictures::levelsUpTo(size_t i, int end) {
  Picture& p = pictures_[i];
  std::unique_lock lock(mutex_);
  waitFor(lock, [&] { return p.ready >= end; });
  return p.levels.get();
}

void LayerPictures::letGoUpTo(size_t i, int end) {
  Picture& p = pictures_[i];
  const size_t to = std::min(size_t(end) * size_t(p.grid.columns), p.cells);
  if (to <= p.lentTo) return;
  // A megabyte at a time: each hand-back stops the other cores to forget
  // the pages, and a photo's parts, a row or two each, made thousands.
  constexpr size_t kAtLeast = size_t(1) << 20;
  if (to < p.cells && to - p.lentTo < kAtLeast) return;
  dropPages(p.levels.get() + p.lentTo, to - p.lentTo);
  // The page the rows end in is handed back with the rows after it: a few
  // rows at a time would otherwise leave a part of every page behind.
  constexpr uintptr_t kPage = 4096;
  const uintptr_t base = uintptr_t(p.levels.get());
  const uintptr_t pageStart = (base + to) & ~(kPage - 1);
  if (to == p.cells) p.lentTo = to;
  else if (pageStart > base) p.lentTo = size_t(pageStart - base);
}

void LayerPictures::rows(size_t i, bool& reverse, const StrokeSink& sink, bool lastTime) {
  Picture& p = pictures_[i];
  int written = 0;
  while (written < p.grid.rows) {
    int ready = 0;
    {
      std::unique_lock lock(mutex_);
      waitFor(lock, [&] { return p.ready > written; });
      ready = p.ready;
    }
    // A bounded part at a time, even when the dithering is far ahead: the
    // last time, each part's levels go back as soon as it is written, not
    // all of them at the end.
    const int end = std::min(ready, written + kRowsAtOnce);
    imageRows(p.levels.get(), p.grid, written, end, scan_, powerOf_, reverse, sink);
    if (lastTime) letGoUpTo(i, end);
    written = end;
  }
}

}  // namespace orva
