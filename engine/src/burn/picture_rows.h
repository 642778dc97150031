#pragma once
// The burn levels of an image layer's pictures, made on a core of their own:
// each picture is sampled onto its grid and dithered a chunk of rows at a
// time, in order, while the G-code of the rows before is written. The rows
// handed on are the very rows the whole picture would give.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "burn/scan_rows.h"
#include "document.h"
#include "raster/picture_raster.h"

namespace orva {

class LayerPictures {
 public:
  // Starts on the pictures at once; `powerOf` and the settings are copied.
  LayerPictures(const std::vector<const Shape*>& pictures, const ScanSettings& scan, std::string dither, bool invert,
                const double (&powerOf)[256]);
  // Stops the work where it is.
  ~LayerPictures();
  LayerPictures(const LayerPictures&) = delete;
  LayerPictures& operator=(const LayerPictures&) = delete;

  size_t size() const { return pictures_.size(); }
  // Room enough for the points of every picture's lines.
  size_t pointsAtMost() const;
  // Whether any picture has a line to burn: waits until one is found or
  // every picture is done. Each of these calls raises what sampling or
  // dithering raised (a picture that can't be decoded) when it needs what
  // the failure kept from being made.
  bool anyLine();
  // The lines of every picture (waits for all of them).
  size_t lines();
  // Picture `i`'s lines handed to `sink`, each chunk of rows as soon as it
  // is dithered; `reverse` as imageRows takes it. `lastTime`: the rows are
  // not asked for again, so their levels are let go as they are written.
  void rows(size_t i, bool& reverse, const StrokeSink& sink, bool lastTime = false);

  // For writing picture `i`'s rows elsewhere: its grid, its levels once rows
  // [0, end) are final (waits, and raises as rows() does), and the pages of
  // rows [0, end) handed back when they are not asked for again (those
  // shared with the row after wait for it).
  const raster::Grid& grid(size_t i) const { return pictures_[i].grid; }
  const uint8_t* levelsUpTo(size_t i, int end);
  void letGoUpTo(size_t i, int end);
  const ScanSettings& scan() const { return scan_; }
  const double (&powerOf() const)[256] { return powerOf_; }

 private:
  struct Picture {
    const Shape* shape = nullptr;
    raster::Grid grid;
    // Room made by the worker before any row is ready, its pages left for
    // the rows to touch as they are dithered: filling it first would hold
    // up the first rows by as long as the fresh pages take.
    std::unique_ptr<uint8_t[]> levels;
    size_t cells = 0;   // of levels
    int ready = 0;      // rows final
    size_t lines = 0;   // lines among them
    size_t lentTo = 0;  // levels before this are handed back, but for a page's rest
    bool done = false;
  };
  struct Stopped {};

  void run();
  // Waits under `lock` until `enough` holds, or raises the failure that
  // keeps it from ever holding.
  template <class Enough>
  void waitFor(std::unique_lock<std::mutex>& lock, Enough enough);

  std::vector<Picture> pictures_;
  ScanSettings scan_;
  std::string dither_;
  bool invert_;
  double powerOf_[256];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr error_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orva
