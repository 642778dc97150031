// A picture's rows on its grid made a band at a time, as the burn's dither
// asks for them: the very rows of the whole picture for every kind of PNG,
// and a broken PNG refused as the whole picture refuses it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_table.h"
#include "document.h"
#include "engine_call.h"
#include "engine_state.h"
#include "raster/picture_raster.h"

using namespace orva;
using namespace orva::test;
using nlohmann::json;

namespace {

struct Kind {
  const char* name;
  int colour;          // PNG_COLOR_TYPE_*
  int depth;           // bits per sample
  bool clear = false;  // a tRNS chunk: one clear colour, or an alpha per palette entry
  bool interlaced = false;
};

const Kind kKinds[] = {
    {"grey, 1 bit", PNG_COLOR_TYPE_GRAY, 1},
    {"grey, 4 bits", PNG_COLOR_TYPE_GRAY, 4},
    {"grey", PNG_COLOR_TYPE_GRAY, 8},
    {"grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16},
    {"grey with a clear grey", PNG_COLOR_TYPE_GRAY, 8, true},
    {"grey with a clear grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16, true},
    {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha, 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"colour", PNG_COLOR_TYPE_RGB, 8},
    {"colour, 16 bits", PNG_COLOR_TYPE_RGB, 16},
    {"colour with a clear colour", PNG_COLOR_TYPE_RGB, 8, true},
    {"colour and alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"colour and alpha, 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"palette", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette, 2 bits", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette with alphas", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"interlaced colour and alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
    {"interlaced grey", PNG_COLOR_TYPE_GRAY, 4, false, true},
};

// A sample of `bits` bits: smooth tones with noise, every few pixels the
// clear colour's (all ones but the lowest bit) so that a tRNS chunk matters.
unsigned sample(int x, int y, int c, int bits) {
  const unsigned top = (1u << bits) - 1;
  if ((x * 7 + y * 3) % 11 == 0) return top - (bits > 1);
  uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u ^ uint32_t(c) * 3266489917u;
  n ^= n >> 15;
  n *= 2654435761u;
  n ^= n >> 13;
  return unsigned((uint64_t(x + y * 3 + c * 40) * 4099 + n % 997) % (uint64_t(top) + 1));
}

// The PNG file of a w × h picture of `kind`.
std::string pngOf(const Kind& kind, int w, int h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const unsigned clear = (1u << kind.depth) - 1 - (kind.depth > 1);
  png_color palette[256];
  png_byte alphas[256];
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    const int entries = 1 << kind.depth;
    for (int i = 0; i < entries; ++i) {
      palette[i] = {png_byte(sample(i, 1, 0, 8)), png_byte(sample(i, 2, 1, 8)), png_byte(sample(i, 3, 2, 8))};
      alphas[i] = png_byte(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : sample(i, 4, 3, 8));
    }
    png_set_PLTE(png, info, palette, entries);
    if (kind.clear) png_set_tRNS(png, info, alphas, entries, nullptr);
  } else if (kind.clear) {
    png_color_16 colour{};
    colour.gray = colour.red = colour.green = colour.blue = png_uint_16(clear);
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  png_set_interlace_handling(png);
  const int channels = kind.colour == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                       : kind.colour == PNG_COLOR_TYPE_RGB       ? 3
                       : kind.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                 : 1;
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (int y = 0; y < h; ++y) {
    auto& row = rows[size_t(y)];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // The same clear colour in every channel; alpha over its whole range.
        const unsigned v = c == channels - 1 && (channels == 2 || channels == 4)
                               ? sample(x * 5, y, 9, kind.depth)
                               : ((x * 7 + y * 3) % 11 == 0 ? clear : sample(x, y, c, kind.depth));
        const size_t at = size_t(x) * size_t(channels) + size_t(c);
        if (kind.depth == 16) {
          row[at * 2] = png_byte(v >> 8);
          row[at * 2 + 1] = png_byte(v);
        } else if (kind.depth == 8) {
          row[at] = png_byte(v);
        } else {
          const size_t bit = at * size_t(kind.depth);
          row[bit / 8] |= png_byte(v << (8 - kind.depth - bit % 8));
        }
      }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An image shape of the picture, `scale` grid cells a pixel at `interval`.
ShapePtr pictureShape(const std::string& png, int w, int h, double interval, double scale = 1, Tone tone = {}) {
  Shape s;
  s.kind = "image";
  s.picture = std::make_shared<Picture>(Picture{png, "png", w, h});
  const double mw = w * interval * scale, mh = h * interval * scale;
  s.geometry = makeGeometry({}, mw, mh);
  s.placement = {20, 30, mw, mh, 0};
  s.tone = tone;
  return finish(s);
}

// The same shape with a picture of its own (the same bytes), so that
// neither is decoded from what the other left remembered.
ShapePtr twin(const Shape& s) {
  Shape t = s;
  t.picture = std::make_shared<Picture>(*s.picture);
  return finish(t);
}

// Rows made a few at a time, each compared with the whole picture's as
// soon as it is final, and all of them once more at the end.
void expectBandsAreWhole(const Shape& shape, const raster::Grid& grid) {
  const raster::GrayImage whole = raster::pictureOnGrid(*twin(shape), grid);
  raster::PictureOnGrid bands(shape, grid);
  const raster::GrayImage& got = bands.image();
  ASSERT_EQ(got.width, whole.width);
  ASSERT_EQ(got.height, whole.height);
  const size_t w = size_t(grid.columns);
  int checked = 0;
  for (int want = 1; checked < grid.rows; want += 3) {
    bands.makeRows(want);
    ASSERT_GE(bands.ready(), std::min(want, grid.rows));
    for (; checked < bands.ready(); ++checked)
      ASSERT_TRUE(std::equal(whole.pixels.begin() + ptrdiff_t(checked * w),
                             whole.pixels.begin() + ptrdiff_t((checked + 1) * w),
                             got.pixels.begin() + ptrdiff_t(checked * w)))
          << "row " << checked;
  }
  EXPECT_TRUE(got.pixels == whole.pixels);
  // What is remembered for the next burn is the whole decoded picture.
  EXPECT_TRUE(raster::decodedPicture(shape.picture)->pixels == raster::decodePicture(*shape.picture).pixels);
}

TEST(RasterBands, RowsAreTheWholePicturesForEveryKindSizeAndPlace) {
  // Sizes: one pixel, one row, one column over a band, a band exactly, a
  // band and a row, several bands.
  const std::pair<int, int> sizes[] = {{1, 1}, {37, 1}, {1, 65}, {23, 64}, {29, 65}, {41, 130}};
  constexpr double iv = 0.5;
  for (const Kind& kind : kKinds)
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(w) + " x " + std::to_string(h));
      const std::string png = pngOf(kind, w, h);
      const ShapePtr plain = pictureShape(png, w, h, iv);
      const raster::Grid own = raster::gridFor(*plain, iv);
      {
        SCOPED_TRACE("on its own grid");
        expectBandsAreWhole(*plain, own);
      }
      {
        SCOPED_TRACE("inside a larger grid");
        expectBandsAreWhole(*twin(*plain), {own.left - 3 * iv, own.top + 2 * iv, iv, own.columns + 7, own.rows + 5});
      }
      {
        SCOPED_TRACE("cut by its grid");
        expectBandsAreWhole(*twin(*plain), {own.left + 2 * iv, own.top - 3 * iv, iv, std::max(1, own.columns - 3),
                                            std::max(1, own.rows - 1)});
      }
      {
        SCOPED_TRACE("toned");
        const ShapePtr toned = pictureShape(png, w, h, iv, 1, {0.1, 0.3, 1.6});
        expectBandsAreWhole(*toned, raster::gridFor(*toned, iv));
      }
      {
        SCOPED_TRACE("scaled");
        const ShapePtr scaled = pictureShape(png, w, h, iv, 1.5);
        expectBandsAreWhole(*scaled, raster::gridFor(*scaled, iv));
      }
    }
}

TEST(RasterBands, TheFirstRowsNeedOnlyTheFirstBandOfTheFile) {
  // A PNG read in order gives its first rows after one band of the file;
  // an interlaced one, and those the lenient decoder would read otherwise
  // than libpng (16 bits, a clear grey), are made whole at once.
  constexpr double iv = 0.5;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const bool inOrder = !kind.interlaced && kind.depth != 16 && !(kind.colour == PNG_COLOR_TYPE_GRAY && kind.clear);
    const ShapePtr shape = pictureShape(pngOf(kind, 30, 300), 30, 300, iv);
    raster::PictureOnGrid bands(*shape, raster::gridFor(*shape, iv));
    bands.makeRows(1);
    EXPECT_EQ(bands.ready(), inOrder ? 64 : 300);
  }
}

// The chunks of a PNG file: where each starts, its type.
std::vector<std::pair<size_t, std::string>> chunks(const std::string& png) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    out.push_back({at, png.substr(at + 4, 4)});
    at += 12 + png_get_uint_32(reinterpret_cast<const png_byte*>(png.data() + at));
  }
  return out;
}

// A chunk's check sum made right again after its data was changed.
void fixCrc(std::string& png, size_t chunk) {
  const auto* c = reinterpret_cast<png_byte*>(png.data() + chunk);
  const uint32_t length = png_get_uint_32(c);
  uint32_t crc = 0xffffffffu;
  for (uint32_t i = 0; i < length + 4; ++i) {
    crc ^= c[4 + i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  png_save_uint_32(reinterpret_cast<png_byte*>(png.data() + chunk + 8 + length), ~crc);
}

struct Damage {
  const char* name;
  std::string (*of)(std::string png);
};

size_t lastIdat(const std::string& png) {
  size_t at = 0;
  for (const auto& [start, type] : chunks(png))
    if (type == "IDAT") at = start;
  return at;
}

const Damage kDamages[] = {
    {"cut in its pixel data", [](std::string p) { return p.substr(0, lastIdat(p) + 40); }},
    {"cut before its end", [](std::string p) { return p.substr(0, p.size() - 12); }},
    {"its last pixel chunk's check sum wrong",
     [](std::string p) {
       const size_t at = lastIdat(p);
       p[at + 8 + png_get_uint_32(reinterpret_cast<const png_byte*>(p.data() + at))] ^= 1;
       return p;
     }},
    {"its pixel data scrambled, its check sums right",
     [](std::string p) {
       const size_t at = lastIdat(p);
       for (size_t i = 20; i < 60; ++i) p[at + 8 + i] = char(p[at + 8 + i] ^ 0x5a);
       fixCrc(p, at);
       return p;
     }},
    {"its zlib check sum wrong, its chunks' right",
     [](std::string p) {
       const size_t at = lastIdat(p);
       p[at + 8 + png_get_uint_32(reinterpret_cast<const png_byte*>(p.data() + at)) - 1] ^= 1;
       fixCrc(p, at);
       return p;
     }},
    {"an ancillary chunk's check sum wrong",
     [](std::string p) {
       const size_t end = p.size() - 12;
       std::string text = std::string("\0\0\0\x05tEXta\0bcd", 13) + "xxxx";
       p.insert(end, text);
       return p;
     }},
};

TEST(RasterBands, ADamagedPictureEndsAsTheWholePictureEnds) {
  // Pictures of many bands, so the damage is met after rows were handed
  // on: the rows are the whole picture's where it is read, and the error
  // its error where it is refused.
  constexpr double iv = 0.5;
  for (const Kind& kind : {kKinds[0], kKinds[2], kKinds[3], kKinds[5], kKinds[6], kKinds[10], kKinds[11], kKinds[15]})
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(kind.name) + ", " + damage.name);
      const ShapePtr shape = pictureShape(damage.of(pngOf(kind, 200, 500)), 200, 500, iv);
      const raster::Grid grid = raster::gridFor(*shape, iv);
      std::string wholeError;
      raster::GrayImage whole;
      try {
        whole = raster::pictureOnGrid(*twin(*shape), grid);
      } catch (const CommandError& e) {
        wholeError = e.what();
      }
      std::string bandsError;
      std::vector<uint8_t> rows;
      try {
        raster::PictureOnGrid bands(*shape, grid);
        bands.makeRows(grid.rows);
        rows = bands.image().pixels;
      } catch (const CommandError& e) {
        bandsError = e.what();
      }
      EXPECT_EQ(bandsError, wholeError);
      if (wholeError.empty()) EXPECT_TRUE(rows == whole.pixels);
      else EXPECT_EQ(wholeError, "A picture in the design can't be read.");
    }
}

// A design of one photo of `w` × `h` pixels, the file's bytes `png`, on an
// image layer at 10 lines/mm, each pixel a line's cell.
json photoDesign(const std::string& png, int w, int h) {
  json d = ok({{"cmd", "design"}});
  d["bed"] = {{"width", 300}, {"height", 200}, {"maxPower", 1000}};
  d["layers"] = json::array({{{"id", "L1"}, {"name", "Photo"}, {"mode", "image"}, {"interval", 0.1}}});
  d["currentLayer"] = "L1";
  d["selection"] = json::array();
  d["shapes"] = json::array(
      {{{"id", "p"},
        {"kind", "image"},
        {"name", "Photo"},
        {"layer", "L1"},
        {"placement", {{"x", 10}, {"y", 10}, {"width", w / 10.0}, {"height", h / 10.0}, {"rotation", 0}}},
        {"localSize", {w / 10.0, h / 10.0}},
        {"lines", json::array()},
        {"picture", {{"format", "png"}, {"pixelWidth", w}, {"pixelHeight", h}, {"data", orva::base64Encode(png)}}}}});
  return d;
}

TEST(RasterBands, ABurnOfAPictureCutShortIsRefusedAndTheDesignKept) {
  orva::EngineState::instance().reset();
  const Kind& kind = kKinds[8];
  const std::string png = pngOf(kind, 400, 600);
  const json d = photoDesign(png.substr(0, png.size() * 2 / 3), 400, 600);
  ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}});
  const json before = ok({{"cmd", "design"}});
  // At once, and again once the decoding ahead has failed on it too.
  for (int twice = 0; twice < 2; ++twice) {
    if (twice) raster::waitForDecodesAhead();
    EXPECT_EQ(error({{"cmd", "prepareBurn"}, {"compactMoves", true}}), "A picture in the design can't be read.");
  }
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
  orva::EngineState::instance().reset();
}

// The open design's pictures are decoded ahead: a burn afterwards finds
// every row made. A design with more pictures than are kept decoded is left
// to its burns, which would otherwise push each other's out after each edit.
TEST(RasterBands, TheOpenDesignsPicturesAreDecodedAheadUnlessThereAreTooMany) {
  constexpr double iv = 0.5;
  const Kind& grey = kKinds[2];
  const std::string png = pngOf(grey, 30, 300);
  for (const int pictures : {1, 9}) {
    SCOPED_TRACE(pictures);
    orva::EngineState::instance().reset();
    Document d = orva::EngineState::instance().doc();
    std::vector<ShapePtr> shapes;
    for (int i = 0; i < pictures; ++i) shapes.push_back(pictureShape(png, 30, 300, iv));
    d.shapes = shapes;
    orva::EngineState::instance().apply(d);
    raster::waitForDecodesAhead();
    raster::PictureOnGrid bands(*shapes[0], raster::gridFor(*shapes[0], iv));
    bands.makeRows(1);
    EXPECT_EQ(bands.ready(), pictures == 1 ? 300 : 64);
  }
  orva::EngineState::instance().reset();
}

// A burn prepared the moment its design is in decodes the photo itself; one
// prepared a moment later finds it decoded ahead: the same G-code.
TEST(RasterBands, ABurnFindsThePictureDecodedAheadAsItWouldHaveDecodedIt) {
  orva::EngineState::instance().reset();
  const json d = photoDesign(pngOf(kKinds[8], 300, 200), 300, 200);
  std::string gcode[2];
  for (int ahead = 0; ahead < 2; ++ahead) {
    // Each time a picture of its own, decoded by nobody yet.
    ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}});
    if (ahead) raster::waitForDecodesAhead();
    gcode[ahead] = ok({{"cmd", "prepareBurn"}})["text"].get<std::string>();
  }
  EXPECT_GT(gcode[0].size(), 1000u);
  EXPECT_TRUE(gcode[0] == gcode[1]);
  orva::EngineState::instance().reset();
}

}  // namespace
