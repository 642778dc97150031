// Burn preparation through the engine boundary: the G-code is read back by a
// small interpreter and checked against cases worked by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "burn/burn_job.h"
#include "burn/gcode_writer.h"
#include "burn/material_test.h"
#include "burn_shapes.h"
#include "document.h"
#include "engine_call.h"
#include "engine_state.h"
#include "grbl/number_format.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// One motion the G-code makes, in its own coordinates.
struct Seg {
  double x0, y0, x1, y1;
  int g;
  double s, f;
  bool burns() const { return g == 1 && s > 0; }
  double length() const { return std::hypot(x1 - x0, y1 - y0); }
};

struct Program {
  std::vector<std::string> lines;
  std::vector<Seg> segs;
  std::vector<std::string> comments;
  bool m3 = false, m4 = false;
  int m8 = 0, m9 = 0;
  double z = 0;
};

// Reads GRBL G-code the way the controller does, and fails the test on any
// line over 79 characters or any modal word written again unchanged.
Program run(const std::string& text, char yWord = 'Y') {
  Program p;
  std::istringstream in(text);
  std::string line;
  int g = -1;
  double x = 0, y = 0, s = -1, f = -1;
  bool relative = false;
  while (std::getline(in, line)) {
    EXPECT_LE(line.size(), 79u) << line;
    p.lines.push_back(line);
    if (line.empty()) continue;
    if (line[0] == ';') {
      p.comments.push_back(line);
      continue;
    }
    double nx = x, ny = y;
    bool moved = false;
    int lineG = g;
    // Words as the controller reads them: a letter and its number, with or
    // without spaces between words.
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        ++i;
        continue;
      }
      const char c = line[i];
      EXPECT_TRUE(c >= 'A' && c <= 'Z') << "not a word: " << line;
      // from_chars, not strtod: "G0X5" must not read as a hexadecimal number.
      const char* from = line.data() + i + 1;
      double v = 0;
      const auto [end, ec] = std::from_chars(from, line.data() + line.size(), v);
      EXPECT_TRUE(ec == std::errc()) << "a word without its number: " << line;
      if (ec != std::errc()) break;
      i = size_t(end - line.data());
      if (c == 'G') {
        if (v == 0 || v == 1) {
          EXPECT_NE(int(v), g) << "G repeated: " << line;
          lineG = int(v);
        } else if (v == 91) {
          relative = true;
        } else if (v == 90) {
          relative = false;
        }
      } else if (c == 'X') {
        nx = v;
        moved = true;
      } else if (c == yWord) {
        ny = v;
        moved = true;
      } else if (c == 'Z') {
        p.z += relative ? v : v - p.z;
      } else if (c == 'S') {
        EXPECT_NE(v, s) << "S repeated: " << line;
        s = v;
      } else if (c == 'F') {
        EXPECT_NE(v, f) << "F repeated: " << line;
        f = v;
      } else if (c == 'M') {
        if (v == 3) p.m3 = true;
        if (v == 4) p.m4 = true;
        if (v == 8) p.m8++;
        if (v == 9) p.m9++;
      }
    }
    g = lineG;
    if (moved && !relative) {
      p.segs.push_back({x, y, nx, ny, g, s, f});
      x = nx;
      y = ny;
    }
  }
  return p;
}

double burntLength(const Program& p) {
  double l = 0;
  for (const auto& s : p.segs)
    if (s.burns()) l += s.length();
  return l;
}

json polyline(std::vector<double> pts, const std::string& layer, bool closed = true) {
  return {{"points", pts}, {"layer", layer}, {"closed", closed}};
}

// A path shape whose lines are already in bed millimetres.
json pathShape(const std::string& id, std::vector<json> lines) {
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (auto& l : lines) {
    auto& pts = l["points"];
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      minX = std::min(minX, pts[i].get<double>());
      maxX = std::max(maxX, pts[i].get<double>());
      minY = std::min(minY, pts[i + 1].get<double>());
      maxY = std::max(maxY, pts[i + 1].get<double>());
    }
  }
  for (auto& l : lines) {
    auto& pts = l["points"];
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      pts[i] = pts[i].get<double>() - minX;
      pts[i + 1] = pts[i + 1].get<double>() - minY;
    }
  }
  return {{"id", id},
          {"rev", "r" + id},
          {"kind", "path"},
          {"name", "Shape " + id},
          {"placement", {{"x", minX}, {"y", minY}, {"width", maxX - minX}, {"height", maxY - minY}, {"rotation", 0}}},
          {"localSize", {maxX - minX, maxY - minY}},
          {"lines", lines}};
}

using orva::test::imageShape;

json layer(const std::string& id, json settings) {
  json l = {{"id", id}, {"name", "Layer " + id}, {"speed", 1000}, {"power", 50}, {"passes", 1}};
  l.update(settings);
  return l;
}

class Burn : public ::testing::Test {
 protected:
  void SetUp() override { orva::EngineState::instance().reset(); }
  void TearDown() override { orva::EngineState::instance().reset(); }

  // Puts `layers` and `shapes` into the open design.
  void design(std::vector<json> layers, std::vector<json> shapes, json origin = nullptr) {
    json d = ok({{"cmd", "design"}});
    d["layers"] = layers;
    d["currentLayer"] = layers.front()["id"];
    d["shapes"] = shapes;
    d["selection"] = json::array();
    d["bed"] = {{"width", 300}, {"height", 200}, {"maxPower", 1000}};
    if (!origin.is_null()) d["origin"] = origin;
    ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}});
  }
  json prepare(json args = json::object()) {
    args["cmd"] = "prepareBurn";
    return ok(args);
  }
};

TEST_F(Burn, SquareWithOffsetAndTabsCutsHoleFirstAtTheDrawnSize) {
  // A 10 mm square part with a 4 mm square hole in its middle; offset 0.5,
  // two tabs of 1 mm.
  design({layer("L1", {{"mode", "line"}, {"power", 80}, {"orvaOffset", 0.5}, {"tabCount", 2}, {"tabWidth", 1}})},
         {pathShape("a", {polyline({10, 10, 20, 10, 20, 20, 10, 20}, "L1"),
                          polyline({13, 13, 17, 13, 17, 17, 13, 17}, "L1")})});
  json burn = prepare();
  Program p = run(burn["text"]);
  EXPECT_TRUE(p.m4);
  EXPECT_FALSE(p.m3);
  // Every burning point: the hole moved 0.5 in (a 3 mm square), the part
  // 0.5 out (an 11 mm square: corners stay sharp, the beam rounds them).
  auto distOutside = [](double x, double y, double lo, double hi) {
    return std::max(std::max({lo - x, 0.0, x - hi}), std::max({lo - y, 0.0, y - hi}));
  };
  bool seenOuter = false;
  double holeLength = 0, outerLength = 0;
  for (const auto& s : p.segs) {
    if (!s.burns()) continue;
    EXPECT_DOUBLE_EQ(s.s, 800);  // 80 % of the bed's 1000
    EXPECT_DOUBLE_EQ(s.f, 1000);
    const bool inHole = s.x1 > 12 && s.x1 < 18 && s.y1 > 12 && s.y1 < 18;
    if (inHole) {
      EXPECT_FALSE(seenOuter) << "the hole must be cut before its part";
      EXPECT_TRUE(std::abs(s.x1 - 13.5) < 1e-3 || std::abs(s.x1 - 16.5) < 1e-3 || std::abs(s.y1 - 13.5) < 1e-3 ||
                  std::abs(s.y1 - 16.5) < 1e-3)
          << s.x1 << "," << s.y1;
      holeLength += s.length();
    } else {
      seenOuter = true;
      EXPECT_NEAR(distOutside(s.x1, s.y1, 10, 20), 0.5, 0.01) << s.x1 << "," << s.y1;
      outerLength += s.length();
    }
  }
  EXPECT_TRUE(seenOuter);
  EXPECT_NEAR(holeLength, 12, 0.01);  // no tabs in holes
  // 44 mm round the grown square, less two 1 mm tabs.
  EXPECT_NEAR(outerLength, 44 - 2, 0.01);
  // The tabs are crossed with the beam off, not skipped by a rapid.
  int offRuns = 0;
  bool off = false;
  for (const auto& s : p.segs) {
    const bool now = s.g == 1 && s.s == 0;
    offRuns += now && !off;
    off = now;
  }
  EXPECT_EQ(offRuns, 2);
  EXPECT_EQ(burn["layers"].size(), 1u);
  EXPECT_EQ(burn["layers"][0]["name"], "Layer L1");
  EXPECT_EQ(burn["layers"][0]["detail"], "Line \xC2\xB7 1000 mm/min \xC2\xB7 80 %");
  EXPECT_GT(burn["estimatedSeconds"].get<double>(), 0);
  EXPECT_EQ(burn["startsAtLaserPosition"], false);
  EXPECT_EQ(burn["outsideBed"], false);
}

TEST_F(Burn, PassesLowerZAndAirAssistSwitchesPerLayer) {
  design({layer("L1", {{"mode", "line"}, {"passes", 3}, {"zStep", 0.5}, {"airAssist", true}})},
         {pathShape("a", {polyline({10, 10, 20, 10, 20, 20}, "L1", false)})});
  Program p = run(prepare()["text"]);
  EXPECT_NEAR(burntLength(p), 3 * 20, 1e-6);
  EXPECT_NEAR(p.z, 0, 1e-9);  // lowered twice, raised back at the end
  EXPECT_EQ(p.m8, 1);
  EXPECT_EQ(p.m9, 1);
  int lowers = 0;
  for (const auto& l : p.lines) lowers += l.find("Z-0.5") != std::string::npos;
  EXPECT_EQ(lowers, 2);
}

TEST_F(Burn, NearestNextOrderKeepsTravelShort) {
  // Five open lines along a row, listed out of order: cut left to right.
  std::vector<json> shapes;
  for (int i : {3, 0, 4, 1, 2}) {
    const char id[3] = {'s', char('0' + i), 0};
    shapes.push_back(pathShape(id, {polyline({10.0 + 10 * i, 10, 15.0 + 10 * i, 10}, "L1", false)}));
  }
  design({layer("L1", {{"mode", "line"}})}, shapes);
  Program p = run(prepare()["text"]);
  double travel = 0, lastX = -1;
  for (const auto& s : p.segs) {
    if (s.g == 0) travel += s.length();
    if (s.burns()) {
      EXPECT_GT(s.x0, lastX - 1e-9);
      lastX = s.x1;
    }
  }
  // From the origin to the first line, four 5 mm hops, and home again.
  EXPECT_NEAR(travel, std::hypot(10, 10) + 4 * 5 + std::hypot(55, 10), 1e-6);
}

TEST_F(Burn, FillWithAngleAndCrossHatch) {
  design({layer("L1", {{"mode", "fill"}, {"interval", 1}, {"overscan", 0}, {"hatchAngle", 45}, {"crossHatch", true}})},
         {pathShape("a", {polyline({10, 10, 20, 10, 20, 20, 10, 20}, "L1")})});
  Program p = run(prepare()["text"]);
  int at45 = 0, at135 = 0, forward45 = 0;
  for (const auto& s : p.segs) {
    if (!s.burns()) continue;
    for (double v : {s.x0, s.y0, s.x1, s.y1}) {
      EXPECT_GE(v, 10 - 1e-3);
      EXPECT_LE(v, 20 + 1e-3);
    }
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    if (std::abs(dx - dy) < 1e-3 * s.length()) {
      ++at45;
      forward45 += dx > 0;
    } else if (std::abs(dx + dy) < 1e-3 * s.length()) {
      ++at135;
    } else {
      ADD_FAILURE() << "a hatch line at neither angle: " << dx << "," << dy;
    }
  }
  // A 10 mm square at 1 mm: about 14 diagonal lines each way, half of them
  // run backwards (both directions).
  EXPECT_NEAR(at45, 14, 1);
  EXPECT_NEAR(at135, 14, 1);
  EXPECT_NEAR(forward45, at45 / 2.0, 1);
  // The area swept twice: 100 mm² / 1 mm per pass.
  EXPECT_NEAR(burntLength(p), 200, 8);
}

TEST_F(Burn, FillUsesEvenOddAndOverscanRunsWithTheBeamOff) {
  // A ring: the hole stays unburnt. Overscan 2 each end.
  design({layer("L1", {{"mode", "fill"}, {"interval", 0.5}, {"overscan", 2}, {"bidirectional", false}})},
         {pathShape("a", {polyline({0, 0, 10, 0, 10, 10, 0, 10}, "L1"), polyline({3, 3, 7, 3, 7, 7, 3, 7}, "L1")})});
  Program p = run(prepare()["text"]);
  double minOff = 1e9, maxOff = -1e9;
  for (const auto& s : p.segs) {
    if (s.burns()) {
      EXPECT_GT(s.x1, s.x0) << "one direction only";
      const double mx = (s.x0 + s.x1) / 2, y = s.y0;
      EXPECT_FALSE(mx > 3 && mx < 7 && y > 3 && y < 7) << "burnt inside the hole";
    } else if (s.g == 1) {
      minOff = std::min({minOff, s.x0, s.x1});
      maxOff = std::max({maxOff, s.x0, s.x1});
    }
  }
  EXPECT_NEAR(minOff, -2, 1e-9);
  EXPECT_NEAR(maxOff, 12, 1e-9);
  EXPECT_NEAR(burntLength(p), (100 - 16) / 0.5, 1);
}

// A 4 × 3 picture: row 0 black, white, white, black; row 1 black; row 2 white.
cv::Mat fourByThree() {
  cv::Mat m(3, 4, CV_8UC1, cv::Scalar(255));
  m.at<uchar>(0, 0) = 0;
  m.at<uchar>(0, 3) = 0;
  m.row(1).setTo(0);
  return m;
}

TEST_F(Burn, FourByThreePictureWithEachDither) {
  for (const char* d : {"threshold", "ordered", "floydSteinberg", "atkinson", "jarvis", "stucki", "grayscale"}) {
    SCOPED_TRACE(d);
    orva::EngineState::instance().reset();
    design({layer("L1", {{"mode", "image"}, {"interval", 1}, {"overscan", 1}, {"dither", d}, {"power", 60}})},
           {imageShape("p", "L1", fourByThree(), 10, 20, 4, 3)});
    json burn = prepare();
    Program p = run(burn["text"]);
    std::vector<Seg> burns;
    for (const auto& s : p.segs)
      if (s.burns()) burns.push_back(s);
    // Row 0 (y 22.5): x 10..11 and 13..14, left to right; row 1 (y 21.5):
    // 10..14 in one move, right to left; row 2 is white and not visited.
    ASSERT_EQ(burns.size(), 3u);
    EXPECT_DOUBLE_EQ(burns[0].y0, 22.5);
    EXPECT_DOUBLE_EQ(burns[0].x0, 10);
    EXPECT_DOUBLE_EQ(burns[0].x1, 11);
    EXPECT_DOUBLE_EQ(burns[1].x0, 13);
    EXPECT_DOUBLE_EQ(burns[1].x1, 14);
    EXPECT_DOUBLE_EQ(burns[2].y0, 21.5);
    EXPECT_DOUBLE_EQ(burns[2].x0, 14);
    EXPECT_DOUBLE_EQ(burns[2].x1, 10);
    for (const auto& s : burns) EXPECT_DOUBLE_EQ(s.s, 600);
    double minY = 1e9;
    for (const auto& s : p.segs)
      if (s.g == 1) minY = std::min({minY, s.y0, s.y1});
    EXPECT_GE(minY, 21.5);  // the white row costs nothing
    EXPECT_EQ(burn["layers"][0]["detail"].get<std::string>().rfind("Image", 0), 0u);
  }
}

TEST_F(Burn, ImagePassesRepeatThePictureRowsThenTheDrawnShapes) {
  // Two passes over the 4 x 3 picture and a square drawn on the same layer:
  // each pass burns the picture's rows, then the square's hatch, which goes
  // on alternating from where the picture's rows stopped.
  design({layer("L1", {{"mode", "image"}, {"interval", 1}, {"overscan", 0}, {"dither", "threshold"}, {"passes", 2}})},
         {imageShape("p", "L1", fourByThree(), 10, 20, 4, 3),
          pathShape("q", {polyline({30, 30, 32, 30, 32, 32, 30, 32}, "L1")})});
  Program p = run(prepare()["text"]);
  std::vector<Seg> burns;
  for (const auto& s : p.segs)
    if (s.burns()) burns.push_back(s);
  // Per pass: picture row 0 (two moves, forwards), row 1 (backwards), then
  // the square's two lines: forwards, backwards.
  ASSERT_EQ(burns.size(), 10u);
  for (size_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const Seg* b = &burns[pass * 5];
    EXPECT_DOUBLE_EQ(b[0].y0, 22.5);
    EXPECT_LT(b[0].x0, b[0].x1);
    EXPECT_DOUBLE_EQ(b[1].y0, 22.5);
    EXPECT_DOUBLE_EQ(b[2].y0, 21.5);
    EXPECT_GT(b[2].x0, b[2].x1);
    EXPECT_DOUBLE_EQ(b[3].y0, 31.5);
    EXPECT_LT(b[3].x0, b[3].x1);
    EXPECT_DOUBLE_EQ(b[4].y0, 30.5);
    EXPECT_GT(b[4].x0, b[4].x1);
  }
}

TEST_F(Burn, GrayscaleSpreadsPowerAndInvertBurnsTheLight) {
  cv::Mat m(1, 4, CV_8UC1);
  m.at<uchar>(0, 0) = 255;
  m.at<uchar>(0, 1) = 170;
  m.at<uchar>(0, 2) = 85;
  m.at<uchar>(0, 3) = 0;
  design({layer("L1", {{"mode", "image"},
                       {"interval", 1},
                       {"overscan", 0},
                       {"dither", "grayscale"},
                       {"power", 80},
                       {"minPower", 20}})},
         {imageShape("p", "L1", m, 0, 0, 4, 1)});
  Program p = run(prepare()["text"]);
  std::vector<double> s;
  for (const auto& seg : p.segs)
    if (seg.burns()) s.push_back(seg.s);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_NEAR(s[0], 10 * (20 + 60 * 85 / 255.0), 0.001);
  EXPECT_NEAR(s[1], 10 * (20 + 60 * 170 / 255.0), 0.001);
  EXPECT_NEAR(s[2], 800, 1e-9);

  orva::EngineState::instance().reset();
  design(
      {layer("L1", {{"mode", "image"}, {"interval", 1}, {"overscan", 0}, {"dither", "threshold"}, {"invert", true}})},
      {imageShape("p", "L1", fourByThree(), 0, 0, 4, 3)});
  Program inv = run(prepare()["text"]);
  // Inverted: row 0's middle (2 mm) and all of row 2 (4 mm) burn.
  EXPECT_NEAR(burntLength(inv), 6, 1e-9);
}

TEST_F(Burn, ScanOffsetShiftsEachDirectionBackByHalf) {
  cv::Mat m(4, 4, CV_8UC1, cv::Scalar(0));
  design({layer("L1", {{"mode", "image"}, {"interval", 1}, {"overscan", 0}, {"dither", "threshold"}, {"speed", 2000}})},
         {imageShape("p", "L1", m, 10, 10, 4, 4)});
  // 2000 mm/min lies halfway between the rows: 0.3 mm, so 0.15 mm each way.
  json rows = {
      {"rows", {{{"id", "a"}, {"speed", 3000}, {"offset", 0.4}}, {{"id", "b"}, {"speed", 1000}, {"offset", 0.2}}}}};
  Program p = run(prepare({{"scanOffsets", rows}, {"rotary", nullptr}})["text"]);
  int n = 0;
  for (const auto& s : p.segs) {
    if (!s.burns()) continue;
    ++n;
    if (s.x1 > s.x0) {
      EXPECT_NEAR(s.x0, 9.85, 1e-9);
      EXPECT_NEAR(s.x1, 13.85, 1e-9);
    } else {
      EXPECT_NEAR(s.x0, 14.15, 1e-9);
      EXPECT_NEAR(s.x1, 10.15, 1e-9);
    }
  }
  EXPECT_EQ(n, 4);
}

TEST(BurnScanOffset, InterpolatesByspeedAndHoldsTheEnds) {
  using orva::scanOffsetAt;
  std::vector<orva::ScanOffsetRow> rows = {{3000, 0.4}, {1000, 0.2}};
  EXPECT_DOUBLE_EQ(scanOffsetAt(rows, 2000), 0.3);
  EXPECT_DOUBLE_EQ(scanOffsetAt(rows, 500), 0.2);   // below the slowest row
  EXPECT_DOUBLE_EQ(scanOffsetAt(rows, 9000), 0.4);  // above the fastest
  EXPECT_DOUBLE_EQ(scanOffsetAt({}, 2000), 0);
  // Two rows measured at one speed: no division by zero.
  std::vector<orva::ScanOffsetRow> same = {{1000, 0.2}, {2000, 0.1}, {2000, 0.3}, {3000, 0.5}};
  for (double v : {1000.0, 1500.0, 2000.0, 2500.0, 3000.0}) EXPECT_TRUE(std::isfinite(scanOffsetAt(same, v))) << v;
  EXPECT_DOUBLE_EQ(scanOffsetAt(same, 2000), 0.2);
}

TEST_F(Burn, RotaryTurnsYIntoRollerTravel) {
  design({layer("L1", {{"mode", "line"}})}, {pathShape("a", {polyline({10, 10, 10, 20}, "L1", false)})});
  json rotary = {{"enabled", true},      {"kind", "roller"},     {"axis", "y"},
                 {"mmPerRotation", 100}, {"rollerDiameter", 20}, {"objectDiameter", 80}};
  json burn = prepare({{"scanOffsets", nullptr}, {"rotary", rotary}});
  EXPECT_EQ(burn["rotary"], true);
  Program p = run(burn["text"]);
  const double k = 100 / (M_PI * 20);  // Y per mm round the object
  std::vector<Seg> cuts;
  for (const auto& s : p.segs)
    if (s.burns()) cuts.push_back(s);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_NEAR(cuts[0].y0, 10 * k, 0.001);
  EXPECT_NEAR(cuts[0].y1, 20 * k, 0.001);
  EXPECT_NEAR(cuts[0].f, 1000 * k, 0.001);  // the speed round the object stays 1000

  // A chuck on the A axis: A carries the turn, sized by the object.
  rotary["kind"] = "chuck";
  rotary["axis"] = "a";
  rotary["mmPerRotation"] = 360;
  Program a = run(prepare({{"scanOffsets", nullptr}, {"rotary", rotary}})["text"], 'A');
  double aEnd = 0;
  for (const auto& s : a.segs)
    if (s.burns()) aEnd = s.y1;
  EXPECT_NEAR(aEnd, 20 * 360 / (M_PI * 80), 0.001);
  for (const auto& l : a.lines) {
    if (l.empty() || l[0] == ';') continue;
    EXPECT_EQ(l.find('Y'), std::string::npos) << l;
  }
}

TEST_F(Burn, LaserPositionOriginIsRelativeToTheAnchor) {
  design({layer("L1", {{"mode", "line"}})}, {pathShape("a", {polyline({10, 10, 20, 10, 20, 20, 10, 20}, "L1")})},
         {{"mode", "laserPosition"}, {"anchor", "center"}});
  json burn = prepare();
  EXPECT_EQ(burn["startsAtLaserPosition"], true);
  const std::string text = burn["text"];
  EXPECT_EQ(text.rfind("; Orva origin: laser position\n", 0), 0u);
  Program p = run(text);
  for (const auto& s : p.segs)
    if (s.burns()) {
      EXPECT_NEAR(std::abs(s.x1), 5, 1e-9);
      EXPECT_NEAR(std::abs(s.y1), 5, 1e-9);
    }
  // The head comes back to where it started.
  EXPECT_DOUBLE_EQ(p.segs.back().x1, 0);
  EXPECT_DOUBLE_EQ(p.segs.back().y1, 0);
  // The preview's moves stay where the design is drawn on the bed.
  const auto& mv = burn["moves"];
  double maxX = 0;
  for (size_t i = 0; i + 3 < mv.size(); i += 4) maxX = std::max(maxX, mv[i].get<double>());
  EXPECT_DOUBLE_EQ(maxX, 20);
}

TEST_F(Burn, LayerWithOutputOffIsSkippedAndListed) {
  design({layer("L1", {{"mode", "line"}}), layer("L2", {{"mode", "line"}, {"output", false}, {"name", "Engrave\nme"}})},
         {pathShape("a", {polyline({10, 10, 20, 10}, "L1", false)}),
          pathShape("b", {polyline({50, 50, 60, 50}, "L2", false)})});
  json burn = prepare();
  ASSERT_EQ(burn["layers"].size(), 1u);
  EXPECT_EQ(burn["layers"][0]["name"], "Layer L1");
  ASSERT_EQ(burn["skipped"].size(), 1u);
  EXPECT_NE(burn["skipped"][0].get<std::string>().find("Burn this layer"), std::string::npos);
  Program p = run(burn["text"]);
  for (const auto& s : p.segs) EXPECT_LT(s.x1, 50);
  // A line break in a name never reaches the G-code as a line of its own.
  for (const auto& l : p.lines) EXPECT_NE(l, "me");

  // Nothing at all to burn: a sentence.
  orva::EngineState::instance().reset();
  design({layer("L1", {{"mode", "line"}, {"output", false}})},
         {pathShape("a", {polyline({10, 10, 20, 10}, "L1", false)})});
  EXPECT_EQ(error({{"cmd", "prepareBurn"}}),
            "There's nothing to burn. Add shapes to a layer that has \"Burn this layer\" on.");
}

TEST_F(Burn, LayerNamesInCommentsAreCleanedAndShort) {
  const std::string longName = "A very long layer name " + std::string(100, 'x') + "\r\n; M3 S1000";
  design({layer("L1", {{"mode", "line"}, {"name", longName}})},
         {pathShape("a", {polyline({10, 10, 20, 10}, "L1", false)})});
  Program p = run(prepare()["text"]);  // the interpreter checks every line's length
  EXPECT_FALSE(p.m3);
  for (const auto& c : p.comments) EXPECT_EQ(c.find('\r'), std::string::npos);
}

TEST_F(Burn, LayerNamesWithQuotesBackslashesAndAccentsReadBackAsWritten) {
  // The G-code is written straight into the reply's JSON string.
  const std::string name = "Say \"hi\" C:\\cut\\ \xC3\xA9t\xC3\xA9 \\\"";
  design({layer("L1", {{"mode", "line"}, {"name", name}})},
         {pathShape("a", {polyline({10, 10, 20, 10}, "L1", false)})});
  Program p = run(prepare()["text"]);
  EXPECT_NE(std::find(p.comments.begin(), p.comments.end(), "; Layer: " + name), p.comments.end());
}

TEST_F(Burn, OutsideBedIsReported) {
  design({layer("L1", {{"mode", "line"}})}, {pathShape("a", {polyline({290, 10, 310, 10}, "L1", false)})});
  EXPECT_EQ(prepare()["outsideBed"], true);
}

TEST_F(Burn, RenderBurnDrawsTheLastBurnAndCapsItsSize) {
  EXPECT_FALSE(error({{"cmd", "renderBurn"}, {"pixelsPerMM", 2}, {"travel", false}}).empty());
  design({layer("L1", {{"mode", "line"}})}, {pathShape("a", {polyline({10, 10, 100, 10}, "L1", false)})});
  prepare();
  json r = ok({{"cmd", "renderBurn"}, {"pixelsPerMM", 2}, {"travel", true}});
  ASSERT_EQ(r["width"], 600);
  ASSERT_EQ(r["height"], 400);
  std::string rgba = orva::base64Decode(r["rgba"].get<std::string>());
  ASSERT_EQ(rgba.size(), 600u * 400u * 4u);
  // The cut at y = 10 mm is row 380 from the top; x 20..200 px.
  auto alpha = [&](int x, int y) { return uint8_t(rgba[(size_t(y) * 600 + size_t(x)) * 4 + 3]); };
  EXPECT_GT(alpha(100, 380), 0);
  EXPECT_EQ(alpha(100, 200), 0);
  // A very fine request comes back at most ~16 million pixels.
  json big = ok({{"cmd", "renderBurn"}, {"pixelsPerMM", 1000}, {"travel", false}});
  EXPECT_LE(big["width"].get<double>() * big["height"].get<double>(), 16.2e6);
  EXPECT_GT(big["width"].get<int>(), 1000);
}

TEST_F(Burn, PackedRasterCarriesTheSamePixelsRawAfterItsJson) {
  design({layer("L1", {{"mode", "line"}})},
         {pathShape("a", {polyline({10, 10, 100, 10, 100, 80}, "L1", false), polyline({20, 150, 250, 40}, "L1")})});
  prepare();
  const json args = {{"cmd", "renderBurn"}, {"pixelsPerMM", 1.5}, {"travel", true}};
  const json text = ok(args);
  json packedArgs = args;
  packedArgs["packedRaster"] = true;
  const std::string packed = orva::test::callRaw(packedArgs.dump());
  const size_t zero = packed.find('\0');
  ASSERT_NE(zero, std::string::npos);
  const json head = json::parse(packed.substr(0, zero));
  const json& r = head["ok"];
  EXPECT_EQ(r["width"], text["width"]);
  EXPECT_EQ(r["height"], text["height"]);
  EXPECT_FALSE(r.contains("rgba"));
  const size_t first = (zero + 1 + 3) / 4 * 4, bytes = r["packedRaster"].get<size_t>();
  EXPECT_EQ(bytes, r["width"].get<size_t>() * r["height"].get<size_t>() * 4);
  ASSERT_EQ(packed.size(), first + bytes);
  EXPECT_EQ(packed.substr(zero, first - zero), std::string(first - zero, '\0'));
  EXPECT_TRUE(packed.substr(first) == orva::base64Decode(text["rgba"].get<std::string>()));
}

TEST_F(Burn, PackedMovesAreDrawnFromTheOneReplyTheCallerHolds) {
  // The packed reply's moves serve "renderBurn" too: while the caller holds
  // the reply, after it hands it back, and with the reply still out when a
  // later burn or a reset lets go of it (the caller's bytes stay whole).
  design({layer("L1", {{"mode", "line"}})},
         {pathShape("a", {polyline({10, 10, 100, 10, 100, 80}, "L1", false), polyline({20, 150, 250, 40}, "L1")})});
  prepare();
  const json args = {{"cmd", "renderBurn"}, {"pixelsPerMM", 2}, {"travel", true}};
  const std::string drawn = ok(args)["rgba"];
  const std::string packedRequest = R"({"cmd":"prepareBurn","packedMoves":true})";
  auto hold = [&](std::string& copy) {
    intptr_t n = 0;
    uint8_t* r = orva_call(reinterpret_cast<const uint8_t*>(packedRequest.data()), intptr_t(packedRequest.size()), &n);
    copy.assign(reinterpret_cast<const char*>(r), size_t(n));
    return std::make_pair(r, n);
  };
  std::string first;
  auto [reply, length] = hold(first);
  ASSERT_NE(first.find('\0'), std::string::npos);
  EXPECT_EQ(ok(args)["rgba"], drawn);
  orva_free(reply, length);
  EXPECT_EQ(ok(args)["rgba"], drawn);

  std::string second;
  std::tie(reply, length) = hold(second);
  prepare();  // the JSON form: the engine lets go of the packed reply
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), size_t(length)), second);
  orva_free(reply, length);
  EXPECT_EQ(ok(args)["rgba"], drawn);

  std::string third;
  std::tie(reply, length) = hold(third);
  orva::EngineState::instance().reset();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), size_t(length)), third);
  orva_free(reply, length);
  EXPECT_FALSE(error(args).empty());
  EXPECT_EQ(third, second);
}

TEST(BurnMaterialTest, StepsMatchTheSheet) {
  using orva::testSteps;
  EXPECT_EQ(testSteps(5, 20, 100), (std::vector<double>{20, 40, 60, 80, 100}));
  EXPECT_EQ(testSteps(3, 10, 15), (std::vector<double>{10, 13, 15}));
  EXPECT_EQ(testSteps(4, 20, 100), (std::vector<double>{20, 47, 73, 100}));
  EXPECT_EQ(testSteps(1, 20, 100), (std::vector<double>{20}));
  EXPECT_EQ(testSteps(0, 20, 100), (std::vector<double>{20}));
  EXPECT_EQ(testSteps(3, 100, 20), (std::vector<double>{100, 60, 20}));
  EXPECT_EQ(testSteps(50, 1, 10).size(), 10u);
}

TEST_F(Burn, MaterialTestBurnsTheGridAtTheLaserPosition) {
  design({layer("L1", {{"mode", "line"}})}, {});
  json test = {{"mode", "fill"},     {"powerMin", 20.0},     {"powerMax", 100.0}, {"powerSteps", 5},
               {"speedMin", 1000.0}, {"speedMax", 5000.0},   {"speedSteps", 5},   {"cellSize", 8.0},
               {"gap", 2.0},         {"interval", 0.5},      {"passes", 1},       {"labels", true},
               {"labelPower", 20.0}, {"labelSpeed", 1500.0}, {"extra", "kept"}};
  json burn = ok({{"cmd", "materialTest"}, {"scanOffsets", nullptr}, {"rotary", nullptr}, {"test", test}});
  EXPECT_EQ(burn["name"], "Material test");
  EXPECT_EQ(burn["startsAtLaserPosition"], true);
  const std::string text = burn["text"];
  EXPECT_EQ(text.rfind("; Orva origin: laser position\n", 0), 0u);
  Program p = run(text);
  std::set<double> powers, feeds;
  for (const auto& s : p.segs) {
    if (!s.burns()) continue;
    powers.insert(s.s);
    feeds.insert(s.f);
    // Inside the 60 × 54.5 mm test (5 × 8 + 4 × 2 + 12 across, 5 × 8 + 4 × 2
    // + 6.5 up), from its bottom-left corner.
    EXPECT_GE(std::min(s.x0, s.x1), -1e-3);
    EXPECT_LE(std::max(s.x0, s.x1), 60 + 1e-3);
    EXPECT_GE(std::min(s.y0, s.y1), -1e-3);
    EXPECT_LE(std::max(s.y0, s.y1), 54.5 + 1e-3);
  }
  EXPECT_EQ(powers, (std::set<double>{200, 400, 600, 800, 1000}));  // the labels burn at 20 % too
  EXPECT_EQ(feeds, (std::set<double>{1000, 1500, 2000, 3000, 4000, 5000}));
  // The square at 60 % and 3000 mm/min: row 2, column 2.
  bool found = false;
  for (const auto& s : p.segs)
    if (s.burns() && s.s == 600 && s.f == 3000) {
      found = true;
      EXPECT_GE(std::min(s.x0, s.x1), 12 + 2 * 10 - 1e-3);
      EXPECT_LE(std::max(s.x0, s.x1), 12 + 2 * 10 + 8 + 1e-3);
      EXPECT_GE(s.y0, 20 - 1e-3);
      EXPECT_LE(s.y0, 28 + 1e-3);
    }
  EXPECT_TRUE(found);
  // renderBurn now draws the test.
  EXPECT_TRUE(ok({{"cmd", "renderBurn"}, {"pixelsPerMM", 1}, {"travel", false}}).contains("rgba"));
  EXPECT_FALSE(error({{"cmd", "materialTest"}, {"test", {{"cellSize", "big"}}}}).empty());
}

}  // namespace

namespace {

// The file goes to the laser through the job analysis, which must read the
// compact motion lines ("X20Y10S500") as the controller does.
TEST_F(Burn, JobAnalysisReadsThePreparedGcode) {
  design({layer("L1", {{"mode", "line"}, {"power", 50}})},
         {pathShape("a", {polyline({10, 10, 20, 10, 20, 15, 10, 15}, "L1")})});
  const std::string text = prepare()["text"];
  EXPECT_NE(text.find("X20S500"), std::string::npos) << text;
  json job = ok({{"cmd", "job"}, {"name", "Design"}, {"text", text}});
  ASSERT_TRUE(job["bounds"].is_array()) << job;
  EXPECT_NEAR(job["bounds"][0].get<double>(), 10, 1e-9);
  EXPECT_NEAR(job["bounds"][1].get<double>(), 10, 1e-9);
  EXPECT_NEAR(job["bounds"][2].get<double>(), 10, 1e-9);
  EXPECT_NEAR(job["bounds"][3].get<double>(), 5, 1e-9);
}

}  // namespace

namespace {

// Moves are listed in 32-bit thousandths: a shape far beyond any machine is
// refused with a sentence rather than listed wrongly.
TEST_F(Burn, ZStepsPerPassAreInTheEstimate) {
  // Three passes along a 10 mm line at 10 mm/s, lowered 1 mm between passes
  // and raised 2 mm after, with GRBL's Z defaults (500 mm/min, 10 mm/s²).
  // Worked by hand from the planner's rules. Every corner between a Z move
  // and a move in the plane is a right angle whose junction direction is
  // held by Z's 10 mm/s²: 0.5843 mm/s. Each step down (1 mm) runs between
  // two such corners: 0.52630 s; the raise (2 mm) too: 0.78517 s. The cuts
  // before a step and the travels after one end or start at that speed
  // instead of at rest: −0.000567 s and −0.000583 s each. The last cut and
  // the travel home met at a 1.7507 mm/s corner without the raise; now at
  // 0.5843 mm/s: +0.001030 s and +0.001032 s.
  auto estimate = [&](double zStep) {
    design({layer("L1", {{"mode", "line"}, {"power", 50}, {"speed", 600}, {"passes", 3}, {"zStep", zStep}})},
           {pathShape("line", {polyline({10, 10, 20, 10}, "L1", false)})});
    return prepare({{"zRapidRate", 500}, {"zAcceleration", 10}})["estimatedSeconds"].get<double>();
  };
  const double steps = 2 * 0.5262991 + 0.7851668 - 2 * 0.0005672 - 2 * 0.0005826 + 0.0010302 + 0.0010323;
  EXPECT_NEAR(estimate(1) - estimate(0), steps, 1e-6);
  // Faster Z settings read from the laser shorten it.
  design({layer("L1", {{"mode", "line"}, {"power", 50}, {"speed", 600}, {"passes", 3}, {"zStep", 1}})},
         {pathShape("line", {polyline({10, 10, 20, 10}, "L1", false)})});
  const double slow = prepare()["estimatedSeconds"].get<double>();
  const double fast = prepare({{"zRapidRate", 1000}, {"zAcceleration", 100}})["estimatedSeconds"].get<double>();
  EXPECT_LT(fast, slow - 1);
}

TEST_F(Burn, ShapeFarOffTheBedIsRefused) {
  // No edit or import lets a shape lie that far; a design file saved by an
  // older version may still hold one, and it opens so that it can be moved.
  json d = ok({{"cmd", "design"}});
  d["layers"] = {layer("L1", {{"mode", "line"}, {"power", 50}})};
  d["currentLayer"] = "L1";
  d["shapes"] = {pathShape("far", {polyline({3e6, 10, 3e6 + 10, 10, 3e6 + 10, 20}, "L1")})};
  const auto path = std::filesystem::temp_directory_path() / ("orva-far-" + std::to_string(::getpid()) + ".orva");
  std::ofstream(path) << d.dump();
  ok({{"cmd", "open"}, {"path", path.string()}});
  std::filesystem::remove(path);
  const std::string message = error({{"cmd", "prepareBurn"}});
  EXPECT_NE(message.find("kilometre"), std::string::npos) << message;
}

}  // namespace

// The table-driven number writer must read exactly as the shared rule does,
// across the digit groups and signs a burn can meet.
TEST(BurnNumbers, ThousandthsWriteAsTheSharedRule) {
  const int64_t cases[] = {0,
                           1,
                           -1,
                           10,
                           100,
                           500,
                           999,
                           1000,
                           -1000,
                           1001,
                           1010,
                           1100,
                           12345,
                           -12345,
                           999999,
                           1000000,
                           1000001,
                           -1000500,
                           999999999,
                           1000000000,
                           123456789012,
                           -987654321098765,
                           INT64_MAX,
                           INT64_MIN + 1};
  for (int64_t q : cases) {
    char buf[64];
    char* end = grbl::writeThousandths(buf, q);
    std::string expected;
    orva::appendThousandths(expected, q);
    EXPECT_EQ(std::string(buf, end), expected) << q;
  }
  // Between the table's entries: every count below a few thousand.
  for (int64_t q = -3000; q <= 3000; ++q) {
    char buf[64];
    char* end = grbl::writeThousandths(buf, q);
    std::string expected;
    orva::appendThousandths(expected, q);
    ASSERT_EQ(std::string(buf, end), expected) << q;
  }
}
