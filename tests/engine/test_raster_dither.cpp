// Picture decoding, tone and dithering: the pixels a photo burns.
#include <gtest/gtest.h>

#include <numeric>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "raster/dither.h"
#include "raster/picture_raster.h"

using namespace orva;
using namespace orva::raster;

namespace {

GrayImage uniform(int w, int h, uint8_t v) { return GrayImage{w, h, std::vector<uint8_t>(size_t(w * h), v)}; }

int burnt(const std::vector<uint8_t>& levels) {
  return int(std::count_if(levels.begin(), levels.end(), [](uint8_t l) { return l != 0; }));
}

const char* kBinaryDithers[] = {"threshold", "ordered", "floydSteinberg", "atkinson", "jarvis", "stucki"};

TEST(RasterDither, WhiteNeverBurnsAndBlackAlwaysBurns) {
  for (const char* d : kBinaryDithers) {
    EXPECT_EQ(burnt(dither(uniform(4, 3, 255), d, false)), 0) << d;
    EXPECT_EQ(burnt(dither(uniform(4, 3, 0), d, false)), 12) << d;
    EXPECT_EQ(burnt(dither(uniform(4, 3, 0), d, true)), 0) << d;
    EXPECT_EQ(burnt(dither(uniform(4, 3, 255), d, true)), 12) << d;
  }
}

TEST(RasterDither, MidGreyBurnsAboutHalf) {
  // Diffusion keeps the average: half of a 50 % grey burns.
  for (const char* d : {"ordered", "floydSteinberg", "jarvis", "stucki"}) {
    auto levels = dither(uniform(64, 64, 128), d, false);
    EXPECT_NEAR(burnt(levels) / 4096.0, 0.5, 0.03) << d;
  }
  // Atkinson drops a quarter of the error, so mid-greys come out lighter or
  // darker in patches but never all one way.
  auto a = dither(uniform(64, 64, 128), "atkinson", false);
  EXPECT_GT(burnt(a), 1000);
  EXPECT_LT(burnt(a), 3100);
  // Threshold: 128 is light (not below the middle), 127 burns.
  EXPECT_EQ(burnt(dither(uniform(4, 3, 128), "threshold", false)), 0);
  EXPECT_EQ(burnt(dither(uniform(4, 3, 127), "threshold", false)), 12);
}

TEST(RasterDither, FloydSteinbergOnAFourByThreePicture) {
  // Worked by hand: a 25 % grey (191) 4 × 3 picture. Row 0 stays light while
  // its error builds up below; row 1 burns at x = 1 (94.4 after the carried
  // error) and x = 3 (114.5); row 2 takes the positive error back and stays light.
  auto levels = dither(uniform(4, 3, 191), "floydSteinberg", false);
  EXPECT_EQ(levels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0}));
}

// An error-diffusion kernel as its authors give it: shares of the error,
// in sixteenths or forty-eighths or eighths, to the cells right of a pixel
// and in the rows below it, centred on the pixel.
struct Kernel {
  const char* name;
  float divisor;
  int right[2];     // x + 1, x + 2
  int below[2][5];  // rows y + 1 and y + 2, x - 2 ... x + 2
};
const Kernel kDiffusions[] = {
    {"floydSteinberg", 16.f, {7, 0}, {{0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}}},
    {"atkinson", 8.f, {1, 1}, {{0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}}},
    {"jarvis", 48.f, {7, 5}, {{3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
    {"stucki", 42.f, {8, 4}, {{2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
};

// The kernel as it is written down: every pixel's error spread at once onto
// its neighbours inside the picture.
std::vector<uint8_t> plainDiffusion(const Kernel& k, const GrayImage& img, bool invert) {
  const int w = img.width, h = img.height;
  std::vector<float> v(img.pixels.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = invert ? 255.f - img.pixels[i] : float(img.pixels[i]);
  std::vector<uint8_t> out(v.size());
  auto add = [&](int x, int y, int share, float err) {
    if (share && x >= 0 && x < w && y < h) v[size_t(y) * size_t(w) + size_t(x)] += err * (float(share) / k.divisor);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const bool burn = v[i] < 128.f;
      out[i] = burn ? 255 : 0;
      const float err = v[i] - (burn ? 0.f : 255.f);
      for (int d = 1; d <= 2; ++d) add(x + d, y, k.right[d - 1], err);
      for (int dy = 1; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) add(x + dx, y + dy, k.below[dy - 1][dx + 2], err);
    }
  return out;
}

TEST(RasterDither, EachDiffusionIsTheWrittenDownOneAtEverySize) {
  // Widths narrower than a kernel's reach and past Floyd–Steinberg's stagger
  // of rows; heights that fill its blocks of rows made together and heights
  // that leave some over, from one row up to past the rows held at once; the
  // image's rows asked for before they are read; a smooth ramp, where the
  // error builds up over many pixels.
  for (const Kernel& k : kDiffusions)
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 40})
      for (int h : {1, 2, 3, 4, 5, 7, 8, 13})
        for (int pattern = 0; pattern < 2; ++pattern)
          for (bool invert : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(w) + " x " + std::to_string(h) +
                         (pattern ? ", ramp" : "") + (invert ? ", inverted" : ""));
            GrayImage img{w, h, {}};
            for (int i = 0; i < w * h; ++i)
              img.pixels.push_back(pattern ? uint8_t(20 + (i % w) * 200 / w + i / w)
                                           : uint8_t((i * 73 + i * i * 31) % 256));
            // Rows not asked for yet read as black: a row read too soon burns.
            GrayImage coming{w, h, std::vector<uint8_t>(img.pixels.size(), 0)};
            std::vector<uint8_t> levels(img.pixels.size());
            int asked = 0;
            dither(coming, k.name, invert, levels.data(), nullptr, [&](int rows) {
              ASSERT_LE(rows, h);
              if (rows <= asked) return;
              std::copy(img.pixels.begin() + asked * w, img.pixels.begin() + rows * w,
                        coming.pixels.begin() + asked * w);
              asked = rows;
            });
            EXPECT_EQ(asked, h);
            EXPECT_EQ(levels, plainDiffusion(k, img, invert));
          }
}

TEST(RasterDither, GrayscaleLevelsAndPowers) {
  GrayImage img{4, 1, {255, 191, 64, 0}};
  auto levels = dither(img, "grayscale", false);
  EXPECT_EQ(levels, (std::vector<uint8_t>{0, 64, 191, 255}));
  EXPECT_DOUBLE_EQ(levelPower(0, 80, 20, true), 0);
  EXPECT_DOUBLE_EQ(levelPower(255, 80, 20, true), 80);
  EXPECT_NEAR(levelPower(64, 80, 20, true), 20 + 60 * 64 / 255.0, 1e-9);
  EXPECT_DOUBLE_EQ(levelPower(255, 80, 20, false), 80);
  EXPECT_EQ(dither(img, "grayscale", true), (std::vector<uint8_t>{255, 191, 64, 0}));
}

TEST(RasterTone, NeutralToneChangesNothingAndEachKnobMovesTheRightWay) {
  auto t = toneTable({0, 0, 1});
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], i);
  EXPECT_GT(toneTable({0.2, 0, 1})[100], 100);
  EXPECT_LT(toneTable({-0.2, 0, 1})[100], 100);
  EXPECT_LT(toneTable({0, 0.5, 1})[64], 64);    // contrast darkens the darks
  EXPECT_GT(toneTable({0, 0.5, 1})[192], 192);  // and lightens the lights
  EXPECT_GT(toneTable({0, 0, 2})[128], 128);    // gamma above 1 lightens mid-tones
  EXPECT_EQ(toneTable({0, 0, 2})[0], 0);
  EXPECT_EQ(toneTable({0, 0, 2})[255], 255);
}

TEST(RasterTone, EachKnobGivesTheLevelsWorkedByHand) {
  // Brightness is added to the level (0 to 1), contrast then stretches it
  // about the middle by (1 + c) / (1 - c), and gamma lifts it to 1 / gamma;
  // out-of-range values are clipped before gamma, results rounded.
  struct Case {
    Tone tone;
    int in, out;
  };
  const Case cases[] = {
      {{0.2, 0, 1}, 0, 51},     {{0.2, 0, 1}, 100, 151},    {{0.2, 0, 1}, 255, 255},      // 100/255 + 0.2
      {{-0.2, 0, 1}, 0, 0},     {{-0.2, 0, 1}, 100, 49},    {{-0.2, 0, 1}, 255, 204},     //
      {{0, 0.5, 1}, 64, 0},     {{0, 0.5, 1}, 112, 81},     {{0, 0.5, 1}, 128, 129},      // three times as steep
      {{0, 0.5, 1}, 192, 255},  {{0, -0.5, 1}, 0, 85},      {{0, -0.5, 1}, 255, 170},     // a third as steep
      {{0, 0, 2}, 64, 128},     {{0, 0, 2}, 128, 181},      {{0, 0, 2}, 0, 0},            // square roots
      {{0.1, 0.2, 0.5}, 40, 5}, {{0.1, 0.2, 0.5}, 100, 61}, {{0.1, 0.2, 0.5}, 150, 156},  // in that order
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(toneTable(c.tone)[size_t(c.in)]), c.out)
        << "brightness " << c.tone.brightness << ", contrast " << c.tone.contrast << ", gamma " << c.tone.gamma
        << ", level " << c.in;
  // Contrast stops short of a step (a contrast of 1 would divide by zero);
  // a gamma of 0 is taken as the smallest one.
  EXPECT_EQ(toneTable({0, 1, 1})[127], 28);
  EXPECT_EQ(toneTable({0, 0, 0})[128], 0);
  EXPECT_EQ(toneTable({0, 0, 0})[255], 255);
}

TEST(RasterPicture, DecodesPngWithAlphaOverWhiteAndRefusesJunk) {
  cv::Mat bgra(3, 4, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  bgra.at<cv::Vec4b>(0, 0) = {0, 0, 0, 0};  // clear: the bare material
  std::vector<uchar> png;
  ASSERT_TRUE(cv::imencode(".png", bgra, png));
  Picture p{std::string(png.begin(), png.end()), "png", 4, 3};
  GrayImage g = decodePicture(p);
  ASSERT_EQ(g.width, 4);
  ASSERT_EQ(g.height, 3);
  EXPECT_EQ(g.at(0, 0), 255);
  EXPECT_EQ(g.at(1, 0), 0);
  EXPECT_THROW(decodePicture(Picture{"not a picture", "png", 1, 1}), std::exception);
}

TEST(RasterPicture, PictureLandsOnItsGridCells) {
  // A 4 × 2 picture, left half black, placed at (10, 20) as 4 × 2 mm on a 1 mm grid.
  cv::Mat m(2, 4, CV_8UC1, cv::Scalar(255));
  m(cv::Rect(0, 0, 2, 2)).setTo(0);
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  Shape s;
  s.kind = "image";
  s.picture = std::make_shared<Picture>(Picture{std::string(png.begin(), png.end()), "png", 4, 2});
  s.geometry = makeGeometry({}, 4, 2);
  s.placement = {10, 20, 4, 2, 0};
  ShapePtr shape = finish(s);
  Grid grid = gridFor(*shape, 1.0);
  EXPECT_EQ(grid.columns, 4);
  EXPECT_EQ(grid.rows, 2);
  EXPECT_DOUBLE_EQ(grid.left, 10);
  EXPECT_DOUBLE_EQ(grid.top, 22);
  GrayImage g = pictureOnGrid(*shape, grid);
  EXPECT_EQ(g.pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
  // Turned half a turn, the black half lands on the right.
  Shape turned = *shape;
  turned.placement.rotation = 180;
  ShapePtr t = finish(turned);
  GrayImage r = pictureOnGrid(*t, gridFor(*t, 1.0));
  EXPECT_EQ(r.width, 4);
  EXPECT_LT(r.at(3, 0), 60);
  EXPECT_GT(r.at(0, 0), 200);
}

}  // namespace
