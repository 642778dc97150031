// The burn's picture drawn in bands of rows on several threads is the
// picture one band draws, to the byte, wherever the bands' edges fall: scan
// rows, slanted lines thin and thick, lines that leave the bed, travel on
// and off, a request capped at 16 million pixels, and a photo's burn of
// enough moves to be looked over on several threads. Its base64 form is the
// engine's base64 of those bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "burn/burn_job.h"
#include "burn/burn_render.h"
#include "document.h"

namespace burn_render {

using orva::BurnMove;
using orva::BurnPicture;
using orva::PreparedBurn;

// Thousandths of a millimetre and of full power.
BurnMove at(double x, double y, double power, int kind = 1) {
  return {int32_t(std::lround(x * 1000)), int32_t(std::lround(y * 1000)), uint16_t(std::lround(power * 1000)),
          uint8_t(kind)};
}

// A bit of everything a burn draws, spread over the whole bed so that every
// band gets some: photo-like scan rows of changing power (enough of them
// that some runs of moves lie beyond a band whole), done twice with a
// fainter second pass (the darker stays), slanted lines over them (a line
// drawn later covers what is under it), long diagonals through every band,
// lines running off the bed or just beside it, a vertical line and travel in between.
PreparedBurn mixedBurn(double width, double height) {
  PreparedBurn b;
  b.bed.width = width;
  b.bed.height = height;
  auto& m = b.moves;
  m.push_back(at(1, 1, 0, 0));
  for (int pass = 0; pass < 2; ++pass) {
    const double step = height / 97;
    for (int row = 0; row < 90; ++row) {
      const double y = step * (row + 3) + pass * step * 0.3;
      const bool forth = row % 2 == 0;
      m.push_back(at(forth ? width * 0.1 : width * 0.9, y, 0, 0));
      for (int seg = 1; seg <= 40; ++seg) {
        const double x = forth ? width * (0.1 + 0.8 * seg / 40) : width * (0.9 - 0.8 * seg / 40);
        m.push_back(at(x, y, pass ? 0.1 : 0.2 + 0.13 * ((row + seg) % 7)));
      }
    }
  }
  for (int k = 0; k < 24; ++k) {
    const double t = k / 24.0 * 2 * M_PI;
    m.push_back(at(width / 2, height / 2, 0, 0));
    m.push_back(at(width / 2 + std::cos(t) * width * 0.7, height / 2 + std::sin(t) * height * 0.7, 0.05 + k / 30.0));
  }
  m.push_back(at(-width * 0.2, -height * 0.3, 0, 0));
  m.push_back(at(width * 1.3, height * 1.2, 0.6));
  m.push_back(at(width * 0.3, height * 1.5, 0, 0));
  m.push_back(at(width * 0.31, -height * 0.5, 0.9));
  m.push_back(at(width * 0.2, height * 1.01, 0, 0));  // just past the back of the bed, and right along it
  m.push_back(at(width * 0.8, height * 1.01, 1));
  m.push_back(at(width * 0.9, -height * 0.01, 0, 0));
  m.push_back(at(width * 0.1, -height * 0.005, 1));
  m.push_back(at(width * 0.05, height * 0.02, 0, 0));
  m.push_back(at(width * 0.06, height * 0.98, 1));
  m.push_back(at(width * 0.95, height * 0.5, 0, 1));  // a laser move at no power: neither burn nor travel
  m.push_back(at(width * 0.5, height * 0.01, 0, 0));
  return b;
}

// A photo's burn of `rows` rows, each along a y of its own, both ways,
// `steps` moves a row at changing powers: enough moves for their runs to be
// found on several threads, each pixel from a row or two, so that any run
// left out shows.
PreparedBurn photoBurn(double width, double height, int rows, int steps) {
  PreparedBurn b;
  b.bed.width = width;
  b.bed.height = height;
  for (int row = 0; row < rows; ++row) {
    const double y = height * (row + 0.5) / rows;
    const bool forth = row % 2 == 0;
    b.moves.push_back(at(forth ? width * 0.1 : width * 0.9, y, 0, 0));
    for (int s = 1; s <= steps; ++s) {
      const double x = forth ? width * (0.1 + 0.8 * s / steps) : width * (0.9 - 0.8 * s / steps);
      b.moves.push_back(at(x, y, (s + row) % 3 == 0 ? 0 : 0.05 + 0.09 * ((row * 7 + s) % 11)));
    }
  }
  return b;
}

struct Case {
  const char* what;
  double width, height, pixelsPerMM;
  bool travel;
  int photoRows = 0;  // a photo's burn of so many rows, not the mixed one
};

class Bands : public ::testing::TestWithParam<Case> {};

TEST_P(Bands, DrawTheOneBandPicture) {
  const Case& c = GetParam();
  const PreparedBurn burn =
      c.photoRows ? photoBurn(c.width, c.height, c.photoRows, 1500) : mixedBurn(c.width, c.height);
  const BurnPicture one = renderBurn(burn, c.pixelsPerMM, c.travel, 1);
  ASSERT_EQ(one.rgba.size(), size_t(one.width) * size_t(one.height) * 4);
  // Burnt and travel pixels both, so the comparison has something to compare.
  size_t burnt = 0, travelled = 0;
  for (size_t i = 3; i < one.rgba.size(); i += 4) {
    burnt += one.rgba[i] > 0 && one.rgba[i] != 0x80;
    travelled += one.rgba[i] == 0x80;
  }
  EXPECT_GT(burnt, size_t(one.width));
  EXPECT_EQ(travelled > 0, c.travel);
  for (unsigned bands : {2u, 3u, 7u, 8u, 0u}) {
    const BurnPicture many = renderBurn(burn, c.pixelsPerMM, c.travel, bands);
    ASSERT_EQ(many.width, one.width);
    ASSERT_EQ(many.height, one.height);
    // Not EXPECT_EQ on the vectors: a difference would print megabytes.
    size_t differ = 0;
    for (size_t i = 0; i < one.rgba.size(); ++i) differ += one.rgba[i] != many.rgba[i];
    EXPECT_EQ(differ, 0u) << c.what << ", " << bands << " bands";
  }
}

INSTANTIATE_TEST_SUITE_P(Burns, Bands,
                         ::testing::Values(Case{"thin lines with travel", 300, 200, 2, true},
                                           Case{"thin lines without travel", 300, 200, 3, false},
                                           Case{"thick lines with travel", 40, 30, 60, true},
                                           Case{"capped at 16 Mpx", 300, 200, 1000, true},
                                           Case{"a photo of many moves", 300, 200, 2, false, 400}));

// A scan move burns the pixels from the floor of its left end to below the
// ceiling of its right end, on the rows its beam covers, whichever way it
// runs, however far off the picture its ends lie.
TEST(BurnPicture, AScanMoveBurnsTheColumnsItsEndsSpan) {
  struct Span {
    const char* what;
    double from, to;  // mm along a row of a 100 mm bed at 2 pixels a mm
    int first, last;  // the columns burnt; none when first > last
  };
  const Span spans[] = {
      {"ends on pixel edges", 10, 12, 20, 23},
      {"the other way", 12, 10, 20, 23},
      {"within one pixel", 10.1, 10.2, 20, 20},
      {"across one edge", 10.4, 10.6, 20, 21},
      {"no length, on an edge", 10, 10, 0, -1},
      {"no length, inside a pixel", 10.1, 10.1, 20, 20},
      {"from off the left", -5, 3, 0, 5},
      {"to off the right", 95, 130, 190, 199},
      {"wholly off the right", 120, 130, 0, -1},
      {"wholly off the left", -30, -10, 0, -1},
      {"from one end of the world to the other", -2000000, 2000000, 0, 199},
  };
  for (const Span& s : spans) {
    SCOPED_TRACE(s.what);
    PreparedBurn b;
    b.bed.width = 100;
    b.bed.height = 50;
    b.moves = {at(s.from, 25, 0, 0), at(s.to, 25, 1)};
    for (unsigned bands : {1u, 0u}) {
      const BurnPicture pic = renderBurn(b, 2, false, bands);
      ASSERT_EQ(pic.width, 200);
      ASSERT_EQ(pic.height, 100);
      // The row's centre is 50 pixels down: the beam, a pixel wide, covers rows 49 and 50.
      size_t burnt = 0, misplaced = 0;
      for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
          const uint8_t alpha = pic.rgba[(size_t(y) * pic.width + x) * 4 + 3];
          if (!alpha) continue;
          ++burnt;
          misplaced += y < 49 || y > 50 || x < s.first || x > s.last || alpha != 255;
        }
      EXPECT_EQ(burnt, s.first > s.last ? 0u : size_t(2 * (s.last - s.first + 1))) << bands << " bands";
      EXPECT_EQ(misplaced, 0u) << bands << " bands";
    }
  }
}

TEST(BurnPicture, IsCappedAtSixteenMillionPixels) {
  const PreparedBurn burn = mixedBurn(300, 200);
  const orva::BurnFrame f = orva::burnFrame(burn, 1000);
  EXPECT_LE(double(f.width) * f.height, 16.2e6);
  EXPECT_GT(double(f.width) * f.height, 15e6);
  EXPECT_NEAR(f.width / f.pixelsPerMM, 300, 1);
}

TEST(BurnPicture, TextFormIsTheBase64OfItsBytes) {
  // 302 x 154 pixels: bytes that end in a group of padding, in three bands
  // the last of which ends off a block of rows.
  for (bool travel : {false, true}) {
    const PreparedBurn burn = mixedBurn(100.5, 51.2);
    const orva::BurnFrame f = orva::burnFrame(burn, 3);
    ASSERT_EQ(f.rgbaBytes() % 3, 2u);
    for (unsigned bands : {1u, 3u}) {
      const BurnPicture pic = renderBurn(burn, 3, travel, bands);
      std::string text(f.base64Chars(), '?');
      orva::drawBurn(burn, f, travel, orva::PixelForm::base64, text.data(), bands);
      EXPECT_EQ(text,
                orva::base64Encode(std::string_view(reinterpret_cast<const char*>(pic.rgba.data()), pic.rgba.size())))
          << bands << " bands";
    }
  }
}

}  // namespace burn_render
