// An image layer's pictures dithered on a core of their own: the rows the
// writer is handed, a chunk at a time, are the rows of the whole pictures.
#include <gtest/gtest.h>

#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "burn/picture_rows.h"
#include "command_table.h"
#include "raster/dither.h"

using namespace orva;

namespace {

// Smooth tones with fine ripples, so that runs change often on every row.
cv::Mat rippledPhoto(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<uchar>(y, x) = cv::saturate_cast<uchar>(128 + 90 * std::sin(x / 9.0) * std::cos(y / 7.0) +
                                                   20 * std::sin((x * 7 + y * 3) * 0.9));
  return m;
}

ShapePtr pictureShape(const cv::Mat& m, double x, double y, double w, double h, double rotation = 0) {
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  Shape s;
  s.kind = "image";
  s.picture = std::make_shared<Picture>(Picture{std::string(png.begin(), png.end()), "png", m.cols, m.rows});
  s.geometry = makeGeometry({}, w, h);
  s.placement = {x, y, w, h, rotation};
  return finish(s);
}

struct Line {
  std::vector<Point> points;
  std::vector<double> power;
  bool operator==(const Line& o) const {
    if (points.size() != o.points.size() || power != o.power) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

StrokeSink into(std::vector<Line>& out) {
  return [&out](const Stroke& st) { out.push_back({st.points, st.power}); };
}

void powers(const std::string& dither, double (&powerOf)[256]) {
  for (int i = 0; i < 256; ++i) powerOf[i] = raster::levelPower(uint8_t(i), 60, 10, dither == "grayscale");
}

TEST(LayerPictures, RowsAreThoseOfTheWholePicturesChunkByChunk) {
  // Two pictures of many chunks of rows each, the second turned, and a
  // picture of single-cell stripes (the most points a line can hold): every
  // line, the direction carried from picture to picture, the count of lines
  // and the room, for diffusion and pixel-by-pixel dithers, both ways.
  cv::Mat stripes(90, 60, CV_8UC1, cv::Scalar(255));
  for (int x = 0; x < stripes.cols; x += 2) stripes.col(x).setTo(0);
  const std::vector<ShapePtr> shapes = {pictureShape(rippledPhoto(200, 150), 20, 30, 50, 37.5),
                                        pictureShape(rippledPhoto(120, 100), 90, 40, 30, 25, 30),
                                        pictureShape(stripes, 20, 100, 15, 22.5)};
  std::vector<const Shape*> pictures;
  for (const auto& s : shapes) pictures.push_back(s.get());
  for (const char* dither : {"floydSteinberg", "grayscale", "ordered", "stucki"})
    for (bool bothWays : {true, false}) {
      SCOPED_TRACE(std::string(dither) + (bothWays ? ", both ways" : ", one way"));
      ScanSettings scan;
      scan.interval = 0.25;
      scan.overscan = 2;
      scan.bidirectional = bothWays;
      scan.offset = 0.1;
      double powerOf[256];
      powers(dither, powerOf);

      std::vector<Line> whole;
      bool wholeReverse = false;
      size_t lines = 0, points = 0;
      for (const Shape* s : pictures) {
        const raster::Grid grid = raster::gridFor(*s, scan.interval);
        const auto levels = raster::dither(raster::pictureOnGrid(*s, grid), dither, false);
        imageRows(levels, grid, scan, powerOf, wholeReverse, into(whole));
        lines += countImageLines(levels.data(), grid, 0, grid.rows, powerOf);
      }
      ASSERT_GT(whole.size(), 100u);
      for (const Line& l : whole) points += l.points.size();

      LayerPictures layer(pictures, scan, dither, false, powerOf);
      EXPECT_TRUE(layer.anyLine());
      std::vector<Line> chunked;
      bool reverse = false;
      for (size_t i = 0; i < layer.size(); ++i) layer.rows(i, reverse, into(chunked));
      EXPECT_TRUE(chunked == whole);
      EXPECT_EQ(reverse, wholeReverse);
      EXPECT_EQ(layer.lines(), lines);
      EXPECT_GE(layer.pointsAtMost(), points);
    }
}

TEST(LayerPictures, ARowIsALineWhereverItsFirstCellToBurnLies) {
  // Level 3 burns at no power (a near-white grey), level 9 at some.
  double powerOf[256] = {};
  powerOf[9] = 40;
  struct Case {
    std::vector<uint8_t> row;
    bool line;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, false}, {{3, 3, 0, 3}, false}, {{0, 0, 0, 9}, true}, {{9, 0, 0, 0}, true}, {{3, 0, 9, 3}, true}};
  raster::Grid grid;
  grid.columns = 4;
  grid.rows = int(cases.size());
  std::vector<uint8_t> levels;
  size_t lines = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(rowBurns(c.row.data(), 4, powerOf), c.line) << int(c.row[0]) << int(c.row[3]);
    levels.insert(levels.end(), c.row.begin(), c.row.end());
    lines += c.line;
  }
  EXPECT_EQ(countImageLines(levels.data(), grid, 0, grid.rows, powerOf), lines);
  EXPECT_EQ(countImageLines(levels.data(), grid, 1, 3, powerOf), 1u);
}

TEST(LayerPictures, WhitePicturesHaveNoLine) {
  const ShapePtr white = pictureShape(cv::Mat(120, 80, CV_8UC1, cv::Scalar(255)), 10, 10, 20, 30);
  double powerOf[256];
  powers("floydSteinberg", powerOf);
  LayerPictures layer({white.get(), white.get()}, ScanSettings{}, "floydSteinberg", false, powerOf);
  EXPECT_FALSE(layer.anyLine());
  EXPECT_EQ(layer.lines(), 0u);
  std::vector<Line> none;
  bool reverse = false;
  layer.rows(1, reverse, into(none));
  EXPECT_TRUE(none.empty());
}

TEST(LayerPictures, APictureThatCantBeReadIsRefusedWhereItsRowsAreNeeded) {
  const ShapePtr good = pictureShape(rippledPhoto(100, 80), 10, 10, 25, 20);
  Shape junk = *good;
  junk.picture = std::make_shared<Picture>(Picture{"not a picture", "png", 100, 80});
  const ShapePtr bad = finish(junk);
  double powerOf[256];
  powers("floydSteinberg", powerOf);
  ScanSettings scan;
  scan.interval = 0.25;
  {
    // The good picture's rows come whole; the unreadable one's raise the
    // sentence the user reads, and so does every count that needs it.
    LayerPictures layer({good.get(), bad.get()}, scan, "floydSteinberg", false, powerOf);
    EXPECT_TRUE(layer.anyLine());
    std::vector<Line> rows;
    bool reverse = false;
    layer.rows(0, reverse, into(rows));
    EXPECT_FALSE(rows.empty());
    EXPECT_THROW(layer.rows(1, reverse, into(rows)), CommandError);
    EXPECT_THROW(layer.lines(), CommandError);
  }
  {
    LayerPictures layer({bad.get(), good.get()}, scan, "floydSteinberg", false, powerOf);
    EXPECT_THROW(layer.anyLine(), CommandError);
  }
  // Left before any row is read: the work stops and nothing is leaked.
  const ShapePtr big = pictureShape(rippledPhoto(600, 500), 10, 10, 150, 125);
  LayerPictures unread({big.get(), big.get()}, scan, "floydSteinberg", false, powerOf);
}

}  // namespace
