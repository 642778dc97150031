#pragma once
// Pictures as grey pixels on the grid they burn on. The burn preparation and
// the photo preview share these calls, so the preview shows exactly what the
// laser will burn.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "document.h"
#include "page_toucher.h"

namespace orva::raster {

// 8-bit grey, 0 = black, 255 = white, rows top (back of the bed) first.
struct GrayImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes an embedded picture to grey; transparent parts count as white
// (nothing burns there). Throws CommandError when the bytes are not a picture.
GrayImage decodePicture(const Picture& picture);

// The same, remembered for the pictures decoded last, so preparing the same
// design again does not decode its photos again. Thread-safe.
std::shared_ptr<const GrayImage> decodedPicture(const std::shared_ptr<const Picture>& picture);

// The open design's pictures are decoded ahead, a moment after it changes,
// on a thread that takes only idle time (see decodedPicture). This decodes
// on the calling thread what is still to be decoded ahead, and returns once
// every picture asked for so far is decoded or refused.
void waitForDecodesAhead();

// Brightness and contrast in -1..1 (0 unchanged), gamma 0.2..3 (1 unchanged;
// above 1 lightens the mid-tones) as a lookup table from grey to grey.
std::array<uint8_t, 256> toneTable(const Tone& tone);
void applyTone(GrayImage& image, const Tone& tone);

// Where a picture lands on a bed-aligned grid of square cells `interval` mm
// wide: column 0 starts at `left`, row 0 ends at `top` (rows go towards the
// front). Cells outside the picture are white.
struct Grid {
  double left = 0, top = 0, interval = 0.1;
  int columns = 0, rows = 0;
};

// The grid that covers an image shape's bounds on the bed.
Grid gridFor(const Shape& image, double interval);

// The toned picture of an image shape sampled onto `grid` (its rotation and
// size honoured). Throws CommandError when the picture cannot be decoded.
GrayImage pictureOnGrid(const Shape& image, const Grid& grid);

class PngRows;

// The same rows made a band at a time, for the burn: a PNG whose pixels are
// the grid's cells one for one is decoded only as far as the rows asked for
// need, so the rows at the top can be dithered and written while the rest
// of the file is still to be read. Any other picture is made whole at once:
// scaled or turned, not a PNG, an interlaced PNG (its rows come in seven
// passes), and one of 16 bits a sample or of grey with a clear grey (the
// whole picture's lenient fallback decoder, which reads a file libpng
// refuses partway, makes other pixels of those than libpng). Either way the
// rows are the very rows of pictureOnGrid, and the decoded picture is
// remembered as decodedPicture remembers it once the last row is in.
class PictureOnGrid {
 public:
  // Throws CommandError as pictureOnGrid does when the picture's header
  // (or, made whole, the picture) can't be read.
  PictureOnGrid(const Shape& image, const Grid& grid);
  ~PictureOnGrid();
  PictureOnGrid(const PictureOnGrid&) = delete;
  PictureOnGrid& operator=(const PictureOnGrid&) = delete;

  // The grid's picture, rows [0, ready()) final. Its pixels reach no
  // further than the rows made (their room is reserved, so the rows stay
  // where they are): fresh pages are touched as the rows are made, not all
  // before the first.
  const GrayImage& image() const { return alias_ ? *decoded_ : out_; }
  int ready() const { return ready_; }
  // Makes rows until `rows` of them (or all) are final. Throws CommandError
  // when the rest of the picture can't be read.
  void makeRows(int rows);
  // Hands back the pages of the rows' own room once they are done with.
  void letGo();

 private:
  void decodeBand();
  // The file gave out before its end: what the whole-picture decoder makes
  // of it decides, if it agrees with the rows already handed on.
  void decodeRestWhole();

  const Shape* shape_;
  Grid grid_;
  std::unique_ptr<PngRows> png_;
  std::shared_ptr<GrayImage> decoded_;  // filled a band at a time, then remembered
  int decodedRows_ = 0;
  int x0_ = 0, y0_ = 0;  // where the picture's top left pixel lands
  std::array<uint8_t, 256> tone_{};
  bool alias_ = false;  // the grid's rows are the decoded picture's own
  GrayImage out_;
  int ready_ = 0;
  // Last, so that it stops before the decoded picture may go.
  PageToucher toucher_{size_t(512) << 10};
};

}  // namespace orva::raster
