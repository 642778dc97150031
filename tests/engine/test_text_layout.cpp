// Text laid out as outlines, checked by their numbers against the font's own
// metrics read independently with FreeType.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_state.h"
#include "text/text_layout.h"
#include "text_test_support.h"

using namespace orva::test;
using nlohmann::json;

namespace {

constexpr double kTol = 0.02;  // mm: the flattening tolerance and a little more

class TextLayout : public ::testing::Test {
 protected:
  void SetUp() override { orva::EngineState::instance().reset(); }
  void TearDown() override { orva::EngineState::instance().reset(); }
};

struct InkBox {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

InkBox boxOf(const std::vector<orva::Polyline>& lines) {
  InkBox b;
  for (const auto& l : lines)
    for (size_t i = 0; i < l.size(); ++i) b.add(l.at(i).x, l.at(i).y);
  return b;
}

TEST_F(TextLayout, WordMatchesTheFontsMetricsAtItsSize) {
  const FontMetrics m = metricsOf("Liberation Sans");
  ASSERT_GT(m.upem, 0) << "fonts-liberation2 must be installed";
  const auto H = m.glyph('H');
  const double size = 10, s = size / m.upem;

  json view = addText("HH", "Liberation Sans", size);
  const json* shape = shapeOfKind(view, "text");
  ASSERT_TRUE(shape);
  EXPECT_EQ((*shape)["text"]["string"], "HH");
  EXPECT_EQ((*shape)["text"]["fontName"], "Liberation Sans");
  // Two H's side by side: one advance plus one glyph's ink, as tall as the cap.
  EXPECT_NEAR((*shape)["localSize"][0].get<double>(), (H.advance + H.xMax - H.xMin) * s, kTol);
  EXPECT_NEAR((*shape)["localSize"][1].get<double>(), (H.yMax - H.yMin) * s, kTol);
  // Placed 1:1 in the middle of the 400 mm bed, on the current layer, selected.
  const auto& pl = (*shape)["placement"];
  EXPECT_NEAR(pl["x"].get<double>() + pl["width"].get<double>() / 2, 200, 1e-9);
  EXPECT_NEAR(pl["y"].get<double>() + pl["height"].get<double>() / 2, 200, 1e-9);
  EXPECT_DOUBLE_EQ(pl["width"].get<double>(), (*shape)["localSize"][0].get<double>());
  EXPECT_EQ((*shape)["layers"], json::array({view["currentLayer"]}));
  EXPECT_EQ(view["selection"], json::array({(*shape)["id"]}));
  auto contours = contoursOf(*shape);
  ASSERT_EQ(contours.size(), 2u);
  for (const auto& c : contours) EXPECT_TRUE(c.closed);

  // The size scales everything; lines stack one line spacing apart.
  json big = addText("H\nH", "Liberation Sans", 25);
  const json* two = shapeById(big, big["selection"][0].get<std::string>());
  const double s25 = 25 / m.upem;
  EXPECT_NEAR((*two)["localSize"][0].get<double>(), (H.xMax - H.xMin) * s25, kTol);
  EXPECT_NEAR((*two)["localSize"][1].get<double>(), m.lineSpacing * s25 + (H.yMax - H.yMin) * s25, kTol);
}

TEST_F(TextLayout, LetterOKeepsItsHoleAsASeparateClosedOutline) {
  json view = addText("o", "DejaVu Sans", 20);
  auto contours = contoursOf(*shapeOfKind(view, "text"));
  ASSERT_EQ(contours.size(), 2u);
  auto& outer = std::abs(signedArea(contours[0])) > std::abs(signedArea(contours[1])) ? contours[0] : contours[1];
  auto& hole = &outer == &contours[0] ? contours[1] : contours[0];
  EXPECT_TRUE(outer.closed && hole.closed);
  for (auto [x, y] : hole.pts) EXPECT_TRUE(inside(outer, x, y));
  // Wound against each other, as the font draws a counter; even-odd fills the ring only.
  EXPECT_LT(signedArea(outer) * signedArea(hole), 0);
}

TEST_F(TextLayout, CurvesAreFlattenedFinelyAtAnySize) {
  // A 150 mm "O": chords of 0.01 mm sagitta on a ~60 mm bowl are about 2 mm
  // long; a curve left as its control polygon would have chords of tens of mm.
  json view = addText("O", "DejaVu Sans", 150);
  auto contours = contoursOf(*shapeOfKind(view, "text"));
  ASSERT_EQ(contours.size(), 2u);
  for (const auto& c : contours)
    for (size_t i = 0; i < c.pts.size(); ++i) {
      auto [x0, y0] = c.pts[i];
      auto [x1, y1] = c.pts[(i + 1) % c.pts.size()];
      EXPECT_LT(std::hypot(x1 - x0, y1 - y0), 3.5);
    }
  // And small text is not bloated with points.
  json small = addText("O", "DejaVu Sans", 3);
  auto sc = contoursOf(*shapeById(small, small["selection"][0].get<std::string>()));
  EXPECT_LT(sc[0].pts.size(), contours[0].pts.size());
  EXPECT_LT(sc[0].pts.size(), 100u);
}

TEST_F(TextLayout, ShapingAppliesKerningAndLigatures) {
  // "AV" is kerned tighter than its two advances.
  const FontMetrics m = metricsOf("DejaVu Sans");
  const auto A = m.glyph('A'), V = m.glyph('V');
  const double s = 10 / m.upem;
  json view = addText("AV", "DejaVu Sans", 10);
  const double unkerned = (A.advance - A.xMin + V.xMax) * s;
  EXPECT_LT((*shapeOfKind(view, "text"))["localSize"][0].get<double>(), unkerned - 0.1);

  // DejaVu Sans draws "fi" as one ligature glyph: one contour fewer than f and i apart
  // (f has one outline, i has two: its stem and its dot).
  orva::TextSettings settings;
  settings.fontName = "DejaVu Sans";
  settings.size = 10;
  EXPECT_LT(orva::layoutText(settings, "fi", "L1").size(), 3u);
  EXPECT_EQ(orva::layoutText(settings, "f i", "L1").size(), 3u);
}

TEST_F(TextLayout, ScriptsAndMissingCharacters) {
  orva::TextSettings settings;
  settings.fontName = "DejaVu Sans";
  settings.size = 10;
  // Arabic joins: the shaped word is narrower than its letters laid out in isolation.
  const std::string joined = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";    // سلام
  const std::string apart = "\xd8\xb3 \xd9\x84 \xd8\xa7 \xd9\x85";  // س ل ا م
  InkBox a = boxOf(orva::layoutText(settings, joined, "L1")), b = boxOf(orva::layoutText(settings, apart, "L1"));
  EXPECT_GT(a.x1 - a.x0, 1.0);
  EXPECT_LT(a.x1 - a.x0, b.x1 - b.x0 - 2.0);
  // Characters the chosen font lacks come from an installed font that has them:
  // Liberation Sans has no chess knight, DejaVu Sans has.
  orva::TextSettings liberation = settings;
  liberation.fontName = "Liberation Sans";
  const auto knight = orva::layoutText(liberation, "\xe2\x99\x9e", "L1");  // U+265E
  EXPECT_FALSE(knight.empty());
  EXPECT_EQ(knight.size(), orva::layoutText(settings, "\xe2\x99\x9e", "L1").size());
  // A character no installed font has leaves a gap, not a box (U+E000 is private use).
  EXPECT_TRUE(orva::layoutText(settings, "\xee\x80\x80", "L1").empty());
}

TEST_F(TextLayout, ArcPutsEveryBaselineOnTheCircle) {
  // Liberation Sans' "I" is one rectangle: its two lowest corners are its baseline.
  for (bool bottom : {false, true}) {
    SCOPED_TRACE(bottom ? "bottom" : "top");
    orva::TextSettings settings;
    settings.fontName = "Liberation Sans";
    settings.size = 8;
    orva::TextPath path;
    path.radius = 30;
    path.bottom = bottom;
    path.position = 0.5;
    settings.path = path;
    const auto lines = orva::layoutText(settings, "IIIIIIII", "L1");
    ASSERT_EQ(lines.size(), 8u);
    const double cy = bottom ? 30 : -30;  // the centre in the layout's frame
    double meanX = 0;
    for (const auto& l : lines) {
      ASSERT_EQ(l.size(), 4u);
      std::vector<std::pair<double, double>> byDistance;
      for (size_t i = 0; i < 4; ++i) {
        meanX += l.at(i).x / 32;
        byDistance.push_back({std::hypot(l.at(i).x, l.at(i).y - cy), double(i)});
      }
      std::sort(byDistance.begin(), byDistance.end());
      // The baseline pair is nearest the centre on top, farthest on the bottom.
      auto p = bottom ? l.at(size_t(byDistance[2].second)) : l.at(size_t(byDistance[0].second));
      auto q = bottom ? l.at(size_t(byDistance[3].second)) : l.at(size_t(byDistance[1].second));
      // The line through them is tangent to the circle: its distance from the centre is the radius.
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double distance = std::abs(dx * (cy - p.y) - dy * (0 - p.x)) / std::hypot(dx, dy);
      EXPECT_NEAR(distance, 30, 1e-6);
      // Glyphs stand outside the circle on the top and inside it on the bottom.
      if (bottom) EXPECT_LT(byDistance[0].first, 30);
      else EXPECT_GT(byDistance[3].first, 30);
    }
    // Position 0.5 centres the text on the top (or bottom) of the circle.
    EXPECT_NEAR(meanX, 0, 0.05);
  }
}

TEST_F(TextLayout, ArcPositionMovesTheTextAroundTheCircle) {
  orva::TextSettings settings;
  settings.fontName = "Liberation Sans";
  settings.size = 5;
  orva::TextPath path;
  path.radius = 40;
  path.position = 0.75;  // a quarter turn clockwise from the top: the right side
  settings.path = path;
  InkBox b = boxOf(orva::layoutText(settings, "ABC", "L1"));
  EXPECT_GT(b.x0, 39);
  EXPECT_NEAR((b.y0 + b.y1) / 2, -40, 1.0);
}

TEST_F(TextLayout, GuideCarriesTheTextAlongIt) {
  orva::TextSettings straight;
  straight.fontName = "Liberation Sans";
  straight.size = 10;
  const auto flat = orva::layoutText(straight, "Hi", "L1");
  const InkBox fb = boxOf(flat);

  auto onGuide = [&](std::vector<orva::Point> pts, bool reversed, double position) {
    orva::TextSettings settings = straight;
    orva::TextPath path;
    path.arc = false;
    path.points = std::move(pts);
    path.reversed = reversed;
    path.position = position;
    settings.path = path;
    return orva::layoutText(settings, "Hi", "L1");
  };
  // Along a straight guide at position 0 the text is the straight layout itself,
  // whichever way the guide was drawn.
  for (auto pts : {std::vector<orva::Point>{{0, 0}, {50, 0}, {100, 0}}, std::vector<orva::Point>{{100, 0}, {0, 0}}}) {
    auto lines = onGuide(pts, false, 0);
    ASSERT_EQ(lines.size(), flat.size());
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t k = 0; k < lines[i].points.size(); ++k) EXPECT_NEAR(lines[i].points[k], flat[i].points[k], 1e-9);
  }
  // Position 1 puts its last advance at the guide's end; the other side turns it over.
  InkBox end = boxOf(onGuide({{0, 0}, {100, 0}}, false, 1));
  EXPECT_NEAR(end.x1 - end.x0, fb.x1 - fb.x0, 1e-9);
  EXPECT_LE(end.x1, 100);
  EXPECT_GT(end.x1, 98.5);  // only the "i"'s right side bearing is left over
  InkBox over = boxOf(onGuide({{0, 0}, {100, 0}}, true, 0));
  EXPECT_NEAR(over.y1, -fb.y0, 1e-6);
  EXPECT_NEAR(over.y0, -fb.y1, 1e-6);
  // Round a corner, glyphs after it climb the vertical leg.
  InkBox corner = boxOf(onGuide({{0, 0}, {3, 0}, {3, 100}}, false, 0));
  EXPECT_GT(corner.y1, 5);
}

}  // namespace
