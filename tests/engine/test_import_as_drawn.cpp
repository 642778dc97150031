// Drawings burn as their authors drew them: clip paths and masks cut what
// they hide, dashes burn as dashes, a switch shows the child that draws,
// paints that mean nothing paint nothing, a file's own entities are
// expanded, shapes of no size are named, and a loop drawn by hand is closed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures/import_helpers.h"
#include "text_test_support.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class AsDrawn : public EngineTest {};

// One user unit to the millimetre on a 100 mm page; y is measured up from
// the page's lower edge after import.
std::string page(const std::string& body, const std::string& before = "") {
  return before + "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
         "width='100mm' height='100mm' viewBox='0 0 100 100'>" + body + "</svg>";
}

double length(const std::vector<orva::Point>& line) {
  double l = 0;
  for (size_t i = 1; i < line.size(); ++i) l += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return l;
}

std::string noticeOf(const json& v) {
  return v["result"].contains("notice") ? v["result"]["notice"].get<std::string>() : "";
}

// ---- clip paths ----------------------------------------------------------------------

TEST_F(AsDrawn, AClipGroupKeepsOnlyWhatItsClipPathShows) {
  // The way drawing programs save a whole drawing: one group clipped to the
  // page's corner, holding more than shows.
  json v = importDrawing("svg", page("<defs><clipPath id='c'><rect x='10' y='10' width='20' height='20'/></clipPath>"
                                     "</defs><g clip-path='url(#c)'>"
                                     "<rect x='0' y='0' width='100' height='100' fill='black'/>"
                                     "<line x1='0' y1='20' x2='100' y2='20' stroke='red'/></g>"));
  const Box b = boxOfAll(bedLines(lastShape(v)));
  EXPECT_NEAR(b.x0, 10, 1e-6);
  EXPECT_NEAR(b.x1, 30, 1e-6);
  EXPECT_NEAR(b.y1 - b.y0, 20, 1e-6);
  // The line is cut to its stretch inside: 20 mm, not 100.
  const json& s = lastShape(v);
  std::string redLayer;
  for (const auto& c : s["colours"])
    if (c["hex"] == "#FF0000") redLayer = c["layer"];
  double red = 0;
  const auto lines = bedLines(s);
  for (size_t i = 0; i < lines.size(); ++i)
    if (s["lines"][i]["layer"] == redLayer) red += length(lines[i]);
  EXPECT_NEAR(red, 20, 1e-6);
}

TEST_F(AsDrawn, ClipPathsFollowTheirUnitsRuleAndTransform) {
  struct Case {
    const char* clip;
    double x0, x1;
  } cases[] = {
      {"<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>", 20, 50},
      {"<clipPath id='c' transform='translate(40 0)'><rect x='0' y='0' width='20' height='100'/></clipPath>", 40, 60},
      // Two shapes: together they let through what either does.
      {"<clipPath id='c'><rect x='20' width='5' height='100'/><rect x='70' width='10' height='100'/></clipPath>", 20,
       80},
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", page(std::string("<defs>") + c.clip +
                                       "</defs><rect x='20' y='20' width='60' height='60' fill='black' "
                                       "clip-path='url(#c)'/>"));
    const Box b = boxOfAll(bedLines(lastShape(v)));
    EXPECT_NEAR(b.x0, c.x0, 1e-6) << c.clip;
    EXPECT_NEAR(b.x1, c.x1, 1e-6) << c.clip;
  }
}

TEST_F(AsDrawn, AClipPathOrMaskOnTheOutermostViewportCutsInItsPixels) {
  // 100 mm across through a viewBox of 200: a user unit is half a mm, while
  // the outermost viewport's own clip path counts CSS pixels from its
  // corner, before the viewBox (96 px: 25.4 mm).
  struct Case {
    const char* attribute;
    const char* holder;
  } cases[] = {
      {"clip-path='url(#c)'", "<clipPath id='c'><rect x='0' y='0' width='96' height='1000'/></clipPath>"},
      {"mask='url(#c)'", "<mask id='c'><rect x='0' y='0' width='96' height='1000' fill='white'/></mask>"},
      {"style='clip-path: url(#c)'", "<clipPath id='c'><rect x='0' y='0' width='96' height='1000'/></clipPath>"},
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' "
                                              "viewBox='0 0 200 200' ") +
                                      c.attribute + ">" + c.holder +
                                      "<rect x='0' y='0' width='200' height='200' fill='black'/></svg>");
    const Box b = boxOfAll(bedLines(lastShape(v)));
    EXPECT_NEAR(b.x0, 0, 1e-6) << c.attribute;
    EXPECT_NEAR(b.x1, 25.4, 1e-6) << c.attribute;
    EXPECT_NEAR(b.y1 - b.y0, 100, 1e-6) << c.attribute;
  }
}

TEST_F(AsDrawn, AClipPathOnANestedViewportOrSymbolCutsInTheSpaceAroundIt) {
  // The nested viewport doubles its content and sits 10 mm in; its clip
  // path is drawn in the page's units, not the doubled ones.
  struct Case {
    const char* body;
    double x0, x1;
  } cases[] = {
      {"<svg x='10' y='0' width='80' height='100' viewBox='0 0 40 50' clip-path='url(#c)'>"
       "<rect x='0' y='0' width='40' height='50' fill='black'/></svg>",
       10, 30},
      {"<svg x='10' y='0' width='80' height='100' viewBox='0 0 40 50' clip-path='url(#c)' transform='translate(5 0)'>"
       "<rect x='0' y='0' width='40' height='50' fill='black'/></svg>",
       15, 35},
      // A symbol is placed by its "use": the clip path follows the use's x.
      {"<symbol id='s' viewBox='0 0 40 50' clip-path='url(#c)'><rect width='40' height='50' fill='black'/></symbol>"
       "<use href='#s' x='10' width='80' height='100'/>",
       10, 40},
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", page(std::string("<clipPath id='c'><rect x='0' y='0' width='30' height='100'/>"
                                                   "</clipPath>") +
                                       c.body));
    const Box b = boxOfAll(bedLines(lastShape(v)));
    EXPECT_NEAR(b.x0, c.x0, 1e-6) << c.body;
    EXPECT_NEAR(b.x1, c.x1, 1e-6) << c.body;
  }
}

TEST_F(AsDrawn, AnEmptyClipPathHidesEverythingAndAMissingOneNothing) {
  EXPECT_NE(importError("svg", page("<clipPath id='c'/><rect width='10' height='10' clip-path='url(#c)'/>"))
                .find("holds no lines"),
            std::string::npos);
  json v = importDrawing("svg", page("<rect width='10' height='10' clip-path='url(#nowhere)'/>"));
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 10, 1e-6);
}

TEST_F(AsDrawn, AShapeFilledAndStrokedKeepsItsFillWhenAViewportCutsIt) {
  // Half of the square lies outside the nested viewport.
  json v = importDrawing("svg", page("<svg x='0' y='0' width='50' height='100'>"
                                     "<rect x='25' y='25' width='50' height='50' fill='blue' stroke='red'/></svg>"));
  const json& s = lastShape(v);
  bool closedArea = false;
  for (const auto& l : s["lines"]) closedArea = closedArea || l["closed"].get<bool>();
  EXPECT_TRUE(closedArea) << s["lines"].dump();
  const Box b = boxOfAll(bedLines(s));
  EXPECT_NEAR(b.x1 - b.x0, 25, 1e-6);
}

// ---- masks -----------------------------------------------------------------------------

TEST_F(AsDrawn, AWhiteMaskCutsLikeAClipAndOneItCantFollowIsLeftOutWithANote) {
  json v = importDrawing("svg", page("<mask id='m'><rect x='0' y='0' width='30' height='100' fill='white'/></mask>"
                                     "<rect x='10' y='10' width='80' height='80' fill='black' mask='url(#m)'/>"));
  Box b = boxOfAll(bedLines(lastShape(v)));
  EXPECT_NEAR(b.x0, 10, 1e-6);
  EXPECT_NEAR(b.x1, 30, 1e-6);

  // A picture, a pattern, a stroke or a repeat finer than any laser burns:
  // the element is left out, not burned whole.
  for (const char* mask : {"<mask id='m'><image width='100' height='100' href='data:,'/></mask>",
                           "<pattern id='p' width='1' height='1'/><mask id='m'><rect width='100' height='100' "
                           "fill='url(#p)'/></mask>",
                           "<mask id='m'><rect width='100' height='100' fill='white' stroke='black'/></mask>",
                           "<linearGradient id='g' x2='0.00001' spreadMethod='repeat'><stop stop-color='white'/>"
                           "<stop offset='1'/></linearGradient><mask id='m'><rect width='100' height='100' "
                           "fill='url(#g)'/></mask>",
                           "<radialGradient id='g' fx='0.1'><stop stop-color='white'/><stop offset='1'/>"
                           "</radialGradient><mask id='m'><rect width='100' height='100' fill='url(#g)'/></mask>",
                           "<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='1e308' y2='1e308'>"
                           "<stop stop-color='white'/><stop offset='1'/></linearGradient><mask id='m'>"
                           "<rect width='100' height='100' fill='url(#g)'/></mask>"}) {
    orva::EngineState::instance().reset();
    v = importDrawing(
        "svg", page(std::string(mask) + "<rect x='10' y='10' width='80' height='80' fill='black' mask='url(#m)'/>"
                                        "<line x1='0' y1='95' x2='50' y2='95' stroke='red'/>"));
    b = boxOfAll(bedLines(lastShape(v)));
    EXPECT_NEAR(b.y1 - b.y0, 0, 1e-6) << mask;  // only the line came in
    EXPECT_NE(noticeOf(v).find("left out 1 element whose mask fades or cuts it"), std::string::npos)
        << mask << noticeOf(v);
  }
}

double areaOfAll(const std::vector<std::vector<orva::Point>>& lines) {
  double a = 0;
  for (const auto& l : lines)
    for (size_t i = 0; i < l.size(); ++i) {
      const orva::Point p = l[i], q = l[(i + 1) % l.size()];
      a += (p.x * q.y - q.x * p.y) / 2;
    }
  return std::abs(a);
}

TEST_F(AsDrawn, AGradientMaskLetsThroughWhereItIsLightEnough) {
  // The whole page painted black under a mask; what burns is where the
  // mask counts half or more. Boxes are on the bed (y up).
  const std::string whiteToBlack = "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>";
  struct Case {
    std::string paint;  // the gradient, whose id is g
    double x0, x1, y0, y1, area;
  } cases[] = {
      {"<linearGradient id='g'>" + whiteToBlack + "</linearGradient>", 0, 50, 0, 100, 5000},
      {"<linearGradient id='g' x1='1' x2='0'>" + whiteToBlack + "</linearGradient>", 50, 100, 0, 100, 5000},
      {"<linearGradient id='g'><stop offset='20%' stop-color='white'/><stop offset='60%' stop-color='#000'/>"
       "</linearGradient>",
       0, 40, 0, 100, 4000},
      // Half see-through white counts half: it passes; below half it doesn't.
      {"<linearGradient id='g'><stop offset='0' stop-color='white' stop-opacity='0.5'/>"
       "<stop offset='0.5' stop-color='white' stop-opacity='0.5'/><stop offset='0.5' stop-color='white' "
       "stop-opacity='0.4'/></linearGradient>",
       0, 50, 0, 100, 5000},
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='20' x2='60'>" + whiteToBlack + "</linearGradient>", 0,
       40, 0, 100, 4000},
      {"<linearGradient id='g' x2='0.5' spreadMethod='repeat'>" + whiteToBlack + "</linearGradient>", 0, 75, 0, 100,
       5000},
      {"<linearGradient id='g' x2='0.5' spreadMethod='reflect'>" + whiteToBlack + "</linearGradient>", 0, 100, 0, 100,
       5000},
      // Turned to run down the page: the top half shows.
      {"<linearGradient id='g' gradientTransform='rotate(90)'>" + whiteToBlack + "</linearGradient>", 0, 100, 50, 100,
       5000},
      {"<radialGradient id='g'>" + whiteToBlack + "</radialGradient>", 25, 75, 25, 75, M_PI * 25 * 25},
      // Stops and coordinates taken from the gradient it refers to.
      {"<linearGradient id='base'>" + whiteToBlack +
           "</linearGradient><linearGradient id='g' href='#base' x1='1' "
           "x2='0'/>",
       50, 100, 0, 100, 5000},
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", page(c.paint + "<mask id='m'><rect width='100' height='100' fill='url(#g)'/></mask>"
                                                 "<rect width='100' height='100' fill='black' mask='url(#m)'/>"));
    const auto lines = bedLines(lastShape(v));
    const Box b = boxOfAll(lines);
    EXPECT_NEAR(b.x0, c.x0, 0.01) << c.paint;
    EXPECT_NEAR(b.x1, c.x1, 0.01) << c.paint;
    EXPECT_NEAR(b.y0, c.y0, 0.01) << c.paint;
    EXPECT_NEAR(b.y1, c.y1, 0.01) << c.paint;
    EXPECT_NEAR(areaOfAll(lines), c.area, c.area * 0.002) << c.paint;
    EXPECT_EQ(noticeOf(v).find("left out"), std::string::npos) << c.paint << noticeOf(v);
  }
}

TEST_F(AsDrawn, AGradientOfAHundredThousandStopsIsFollowed) {
  std::string stops;
  for (int i = 0; i < 100000; ++i)
    stops +=
        "<stop offset='" + std::to_string(i / 100000.0) + "' stop-color='" + (i < 50000 ? "white" : "black") + "'/>";
  json v = importDrawing("svg", page("<linearGradient id='g'>" + stops +
                                     "</linearGradient><mask id='m'><rect width='100' height='100' fill='url(#g)'/>"
                                     "</mask><rect width='100' height='100' fill='black' mask='url(#m)'/>"));
  const Box b = boxOfAll(bedLines(lastShape(v)));
  EXPECT_NEAR(b.x1, 50, 0.01);
}

TEST_F(AsDrawn, AMaskOfManyShapesIsFollowedOrLeftOutInBoundedWork) {
  // Ten thousand white squares side by side join in one go.
  std::string squares;
  for (int i = 0; i < 10000; ++i)
    squares += "<rect x='" + std::to_string(i % 125 * 0.4) + "' y='" + std::to_string(i / 125 * 0.5) +
               "' width='0.4' height='0.5' fill='white'/>";
  json v = importDrawing(
      "svg", page("<mask id='m'>" + squares + "</mask><rect width='100' height='100' fill='black' mask='url(#m)'/>"));
  Box b = boxOfAll(bedLines(lastShape(v)));
  EXPECT_NEAR(b.x1, 50, 1e-6);
  EXPECT_NEAR(b.y1 - b.y0, 40, 1e-6);
  // Dark and light by turns, each cut going over all before it: past a
  // bound the element is left out, said so.
  std::string turns;
  for (int i = 0; i < 4400; ++i)
    turns +=
        "<rect x='" + std::to_string(i % 100) + "' width='1' height='100' fill='" + (i % 2 ? "black" : "white") + "'/>";
  orva::EngineState::instance().reset();
  v = importDrawing("svg", page("<mask id='m'>" + turns +
                                "</mask><rect width='100' height='100' fill='black' mask='url(#m)'/>"
                                "<line x1='0' y1='95' x2='50' y2='95' stroke='red'/>"));
  EXPECT_NE(noticeOf(v).find("left out 1 element whose mask fades or cuts it"), std::string::npos) << noticeOf(v);
}

TEST_F(AsDrawn, AMaskPaintsInOrderAndWeighsByAlphaWhenAskedTo) {
  struct Case {
    const char* mask;
    double x0, x1, area;
  } cases[] = {
      // Black painted over white hides again what the white let through.
      {"<mask id='m'><rect width='100' height='100' fill='white'/><rect width='30' height='100' fill='black'/></mask>",
       30, 100, 7000},
      // Grey light enough lets through; a faint black over it doesn't hide it.
      {"<mask id='m'><rect width='100' height='100' fill='#c0c0c0'/>"
       "<rect width='30' height='100' fill='black' fill-opacity='0.3'/></mask>",
       0, 100, 10000},
      // In a group, turned and see-through as the group says.
      {"<mask id='m'><g transform='translate(60 0)' opacity='0.9'><rect width='40' height='100' fill='white'/></g>"
       "<g opacity='0.2'><rect width='40' height='100' fill='white'/></g></mask>",
       60, 100, 4000},
      // By alpha, black counts as much as white.
      {"<mask id='m' mask-type='alpha'><rect width='50' height='100' fill='black'/></mask>", 0, 50, 5000},
      {"<mask id='m' style='mask-type: alpha'><rect x='50' width='50' height='100' fill='black'/></mask>", 50, 100,
       5000},
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg",
                           page(std::string(c.mask) + "<rect width='100' height='100' fill='black' mask='url(#m)'/>"));
    const auto lines = bedLines(lastShape(v));
    const Box b = boxOfAll(lines);
    EXPECT_NEAR(b.x0, c.x0, 1e-6) << c.mask;
    EXPECT_NEAR(b.x1, c.x1, 1e-6) << c.mask;
    EXPECT_NEAR(areaOfAll(lines), c.area, 1e-3) << c.mask;
  }
}

// ---- dashes ----------------------------------------------------------------------------

TEST_F(AsDrawn, ADashedLineBurnsAsItsDashes) {
  struct Case {
    const char* dash;
    std::vector<double> lengths;
  } cases[] = {
      {"stroke-dasharray='10 10'", {10, 10, 10, 10, 10}},
      {"stroke-dasharray='10,10' stroke-dashoffset='5'", {5, 10, 10, 10, 10, 5}},
      {"stroke-dasharray='20'", {20, 20, 20}},  // an odd list is repeated: 20 on, 20 off
      {"style='stroke-dasharray: 30 10 10 10'", {30, 10, 30}},
      {"stroke-dasharray='none'", {100}},
      {"stroke-dasharray='5 -1'", {100}},  // a negative length: drawn solid
  };
  for (const Case& c : cases) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", page(std::string("<line x1='0' y1='50' x2='100' y2='50' stroke='black' ") + c.dash +
                                       "/><line x1='0' y1='0' x2='0.001' y2='0' stroke='blue'/>"));
    const auto lines = bedLines(lastShape(v));
    ASSERT_EQ(lines.size(), c.lengths.size() + 1) << c.dash;
    for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_NEAR(length(lines[i]), c.lengths[i], 1e-6) << c.dash;
  }
}

TEST_F(AsDrawn, ADashedOutlineKeepsItsFill) {
  json v = importDrawing("svg", page("<rect x='0' y='0' width='40' height='40' fill='blue' stroke='red' "
                                     "stroke-dasharray='10 10'/>"));
  const json& s = lastShape(v);
  // The fill's whole outline, then 8 dashes: 160 mm of outline, 10 on, 10 off.
  ASSERT_EQ(s["lines"].size(), 9u);
  EXPECT_TRUE(s["lines"][0]["closed"].get<bool>());
  const auto lines = bedLines(s);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NEAR(length(lines[i]), 10, 1e-6);
}

// ---- switch, context paint, entities ---------------------------------------------------

TEST_F(AsDrawn, ASwitchShowsItsFirstChildThatDraws) {
  json v = importDrawing("svg", page("<switch><title>t</title><desc>d</desc><unknown/>"
                                     "<rect x='10' y='10' width='5' height='5' fill='red'/>"
                                     "<rect x='50' y='50' width='40' height='40' fill='blue'/></switch>"));
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 5, 1e-6);
  EXPECT_EQ(lastShape(v)["colours"].size(), 1u);
}

TEST_F(AsDrawn, ContextPaintOutsideAMarkerPaintsNothing) {
  json v = importDrawing("svg", page("<rect width='10' height='10' fill='context-fill' stroke='red'/>"));
  ASSERT_EQ(lastShape(v)["colours"].size(), 1u);
  EXPECT_EQ(lastShape(v)["colours"][0]["hex"], "#FF0000");
  EXPECT_NE(importError("svg", page("<rect width='10' height='10' fill='context-stroke'/>")).find("holds no lines"),
            std::string::npos);
}

TEST_F(AsDrawn, AFilesOwnEntitiesAreExpanded) {
  json v =
      importDrawing("svg", page("<rect x='0' y='0' width='10' height='10' style='&st;'/>&more;",
                                "<?xml version='1.0'?><!DOCTYPE svg [ <!ENTITY st \"fill:none;stroke:#0000FF\"> "
                                "<!ENTITY more \"<rect x='50' y='50' width='20' height='20' style='&st;'/>\"> ]>"));
  const json& s = lastShape(v);
  ASSERT_EQ(s["colours"].size(), 1u);
  EXPECT_EQ(s["colours"][0]["hex"], "#0000FF");
  EXPECT_EQ(s["lines"].size(), 2u);
}

TEST_F(AsDrawn, EntitiesThatMultiplyWithoutBoundAreRefused) {
  std::string dtd = "<!DOCTYPE svg [ <!ENTITY a0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += " ]>";
  EXPECT_EQ(importError("svg", page("<desc>&a9;</desc><rect width='5' height='5'/>", dtd)),
            "This SVG file's entities grow it to more than 16 MB beyond its size, so Orva can't read it.");
  EXPECT_EQ(importError("svg", page("<desc>&a;</desc><rect width='5' height='5'/>",
                                    "<!DOCTYPE svg [ <!ENTITY a \"&b;\"> <!ENTITY b \"&a;\"> ]>")),
            "This SVG file's entities refer to each other without end.");
}

// ---- text ------------------------------------------------------------------------------

TEST_F(AsDrawn, TextIsLaidOutInTheFirstOfItsFontsThatIsFound) {
  const FontMetrics m = metricsOf("Liberation Sans");
  ASSERT_GT(m.upem, 0);
  const FontMetrics::Glyph h = m.glyph('H');
  const double em = 20;
  json v = importDrawing("svg", page("<text x='10' y='50' font-family=\"'No Such Family 42', Liberation Sans\" "
                                     "font-size='20' fill='red'>H</text>"));
  const json& s = lastShape(v);
  EXPECT_FALSE(v["result"].contains("problem")) << v["result"].dump();
  EXPECT_NEAR(s["placement"]["x"].get<double>(), 10 + h.xMin / m.upem * em, 0.02);
  EXPECT_NEAR(s["placement"]["y"].get<double>(), 100 - 50 + h.yMin / m.upem * em, 0.02);  // on the baseline
  EXPECT_NEAR(s["placement"]["width"].get<double>(), (h.xMax - h.xMin) / m.upem * em, 0.02);
  EXPECT_NEAR(s["placement"]["height"].get<double>(), (h.yMax - h.yMin) / m.upem * em, 0.02);
  for (const auto& l : s["lines"]) EXPECT_TRUE(l["closed"].get<bool>());
  // Anchored at its end, the same letter's advance ends at x: its ink ends
  // its right side bearing before.
  v = importDrawing("svg", page("<text x='80' y='50' font-family='Liberation Sans' font-size='20' "
                                "text-anchor='end'>H</text>"));
  EXPECT_NEAR(lastShape(v)["placement"]["x"].get<double>() + lastShape(v)["placement"]["width"].get<double>(),
              80 - (h.advance - h.xMax) / m.upem * em, 0.02);
}

// The letters of an imported text as their boxes on the bed, left to right
// as the outlines come (one closed outline a letter for the letters used).
std::vector<Box> letterBoxes(const json& shape) {
  std::vector<Box> out;
  for (const auto& l : bedLines(shape)) out.push_back(boxOf(l));
  return out;
}

TEST_F(AsDrawn, TspansShiftTurnAndPlaceTheirOwnCharacters) {
  // Measured against the font the engine itself finds, so any machine's
  // copy of the family gives the same answer.
  const FontMetrics m = metricsOf("Liberation Sans");
  ASSERT_GT(m.upem, 0);
  const FontMetrics::Glyph h = m.glyph('H'), i = m.glyph('I');
  const double em = 20, k = em / m.upem;
  auto boxes = [&](const std::string& text) {
    orva::EngineState::instance().reset();
    json v = importDrawing(
        "svg", page("<text x='10' y='50' font-family='Liberation Sans' font-size='20'>" + text + "</text>"));
    return letterBoxes(lastShape(v));
  };
  // Plain: I follows H by H's advance.
  std::vector<Box> b = boxes("HI");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[1].x0, 10 + (h.advance + i.xMin) * k, 0.02);
  // dx and dy on the tspan move its first character and what follows it.
  b = boxes("H<tspan dx='5' dy='-7'>I</tspan>");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[1].x0, 10 + (h.advance + i.xMin) * k + 5, 0.02);
  EXPECT_NEAR(b[1].y0, 100 - 50 + 7 + i.yMin * k, 0.02);
  EXPECT_NEAR(b[0].y0, 100 - 50 + h.yMin * k, 0.02);
  // Lists give one value a character; dx on the text itself counts too.
  b = boxes("<tspan dx='0 3 4'>HII</tspan>");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[1].x0, 10 + (h.advance + i.xMin) * k + 3, 0.02);
  EXPECT_NEAR(b[2].x0, 10 + (h.advance + i.advance + i.xMin) * k + 7, 0.02);
  // An x list places each character outright.
  b = boxes("<tspan x='10 60'>HI</tspan>");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[1].x0, 60 + i.xMin * k, 0.02);
  // Turned a quarter clockwise about its place on the baseline, the I lies
  // along the baseline to the right of its place, its top pointing right,
  // below the baseline: its height becomes its width.
  b = boxes("H<tspan rotate='90'>I</tspan>");
  ASSERT_EQ(b.size(), 2u);
  const double iPlace = 10 + h.advance * k;
  EXPECT_NEAR(b[1].x1 - b[1].x0, (i.yMax - i.yMin) * k, 0.02);
  EXPECT_NEAR(b[1].y1 - b[1].y0, (i.xMax - i.xMin) * k, 0.02);
  EXPECT_NEAR(b[1].x0, iPlace + i.yMin * k, 0.02);
  EXPECT_NEAR(b[1].y1, 100 - 50 - i.xMin * k, 0.02);
  // The last turn goes on for the characters after it.
  b = boxes("<tspan rotate='0 90'>HII</tspan>");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[2].x1 - b[2].x0, (i.yMax - i.yMin) * k, 0.02);
}

TEST_F(AsDrawn, SpacesBetweenTspansCountOnceAndAnAnchorTakesTheWholeChunk) {
  const FontMetrics m = metricsOf("Liberation Sans");
  ASSERT_GT(m.upem, 0);
  const FontMetrics::Glyph h = m.glyph('H'), i = m.glyph('I'), space = m.glyph(' ');
  const double k = 20 / m.upem;
  auto boxes = [&](const std::string& attrs, const std::string& text) {
    orva::EngineState::instance().reset();
    json v = importDrawing("svg", page("<text x='50' y='50' font-family='Liberation Sans' font-size='20' " + attrs +
                                       ">" + text + "</text>"));
    return letterBoxes(lastShape(v));
  };
  // One space between H and I however the spaces and line ends fall.
  for (const char* text : {"H <tspan>I</tspan>", "H<tspan> I</tspan>", "\n  H  \n <tspan>  I </tspan> ",
                           "H <tspan font-weight='normal'> \t I</tspan>"}) {
    const std::vector<Box> b = boxes("", text);
    ASSERT_EQ(b.size(), 2u) << text;
    EXPECT_NEAR(b[0].x0, 50 + h.xMin * k, 0.02) << text;
    EXPECT_NEAR(b[1].x0, 50 + (h.advance + space.advance + i.xMin) * k, 0.02) << text;
  }
  // Centred: the middle of the whole line's advance, its tspans included,
  // stands at x.
  const std::vector<Box> b = boxes("text-anchor='middle'", "H<tspan dx='4'>I</tspan>");
  ASSERT_EQ(b.size(), 2u);
  const double width = (h.advance + i.advance) * k + 4;
  EXPECT_NEAR(b[0].x0, 50 - width / 2 + h.xMin * k, 0.02);
  EXPECT_NEAR(b[1].x0, 50 - width / 2 + (h.advance + i.xMin) * k + 4, 0.02);
}

TEST_F(AsDrawn, BoldTextIsLaidOutInTheBoldFaceOfItsFamily) {
  const FontMetrics regular = metricsOf("Liberation Sans");
  FontMetrics bold;
  bold.file = fontFile("Liberation Sans:bold");
  ASSERT_GT(regular.upem, 0);
  ASSERT_NE(bold.file, regular.file) << "no bold face of the family to test with";
  bold.upem = regular.upem;
  const double k = 20 / regular.upem;
  for (const std::string& text :
       {std::string("<text x='10' y='50' font-family='Liberation Sans' font-size='20' font-weight='bold'>H</text>"),
        std::string(
            "<text x='10' y='50' font-family='Liberation Sans' font-size='20' style='font-weight:700'>H</text>"),
        std::string("<text x='10' y='50' font-family='Liberation Sans' font-size='20'>"
                    "<tspan font-weight='bold'>H</tspan></text>")}) {
    orva::EngineState::instance().reset();
    const FontMetrics::Glyph h = bold.glyph('H');
    json v = importDrawing("svg", page(text));
    EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), (h.xMax - h.xMin) * k, 0.02) << text;
  }
  // Regular and bold side by side: the bold word starts after the regular
  // one's advance, in its own face.
  orva::EngineState::instance().reset();
  json v = importDrawing("svg", page("<text x='10' y='50' font-family='Liberation Sans' font-size='20'>"
                                     "H<tspan font-weight='bold'>H</tspan></text>"));
  const std::vector<Box> b = letterBoxes(lastShape(v));
  ASSERT_EQ(b.size(), 2u);
  const FontMetrics::Glyph rh = regular.glyph('H'), bh = bold.glyph('H');
  EXPECT_NEAR(b[0].x1 - b[0].x0, (rh.xMax - rh.xMin) * k, 0.02);
  EXPECT_NEAR(b[1].x1 - b[1].x0, (bh.xMax - bh.xMin) * k, 0.02);
  EXPECT_NEAR(b[1].x0, 10 + (rh.advance + bh.xMin) * k, 0.02);
}

TEST_F(AsDrawn, TextWhoseFontIsNowhereIsLeftOutAndSaidSo) {
  json v = importDrawing("svg", page("<text x='10' y='50' font-family='No Such Family 42'>gone</text>"
                                     "<line x1='0' y1='0' x2='10' y2='10' stroke='black'/>"));
  EXPECT_EQ(v["result"]["problem"],
            "Orva left out 1 text. Turn text into paths (outlines) in your drawing program to bring it in.");
}

// ---- DXF shapes of no size -------------------------------------------------------------

TEST_F(AsDrawn, DxfShapesOfNoSizeAreNamedNotDroppedSilently) {
  const std::string line = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n";
  const char* empty[] = {
      "0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n0\n",
      "0\nARC\n8\n0\n10\n5\n20\n5\n40\n0\n50\n0\n51\n90\n",
      "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n3\n20\n3\n10\n3\n20\n3\n",
      "0\nELLIPSE\n8\n0\n10\n5\n20\n5\n11\n0\n21\n0\n31\n0\n40\n0.5\n",
      "0\nELLIPSE\n8\n0\n10\n5\n20\n5\n11\n4\n21\n0\n31\n0\n40\n0\n",
  };
  for (const char* e : empty) {
    orva::EngineState::instance().reset();
    json v = importDrawing("dxf", dxf(line + e));
    EXPECT_NE(noticeOf(v).find("Orva left out 1 curve or outline of no size: there is nothing in them to burn."),
              std::string::npos)
        << e << noticeOf(v);
    // Alone, it is the reason nothing came in.
    EXPECT_NE(importError("dxf", dxf(e)).find("1 curve or outline of no size"), std::string::npos) << e;
  }
}

TEST_F(AsDrawn, ADxfCircleOfNegativeRadiusIsDrawnAtItsSize) {
  json v = importDrawing("dxf", dxf("0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n-1\n"));
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 2, 0.02);  // flattened within 0.01 mm
}

// ---- a loop drawn by hand --------------------------------------------------------------

TEST_F(AsDrawn, AStrokeThatEndsWhereItBeganIsClosed) {
  json v = ok({{"cmd", "stroke"}, {"points", {{10, 10}, {60, 10}, {60, 60}, {10, 60}, {11, 11}}}});
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 1u);
  EXPECT_TRUE(s["lines"][0]["closed"].get<bool>());
  EXPECT_EQ(s["lines"][0]["points"].size(), 8u);  // the point back at the start is the closing
  // One that stops short of its start, or a scribble no larger than a
  // fingertip, stays open.
  v = ok({{"cmd", "stroke"}, {"points", {{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 30}}}});
  EXPECT_FALSE(lastShape(v)["lines"][0]["closed"].get<bool>());
  v = ok({{"cmd", "stroke"}, {"points", {{10, 10}, {12, 10}, {12, 12}, {10, 11}}}});
  EXPECT_FALSE(lastShape(v)["lines"][0]["closed"].get<bool>());
}

}  // namespace
