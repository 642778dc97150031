// SVG drawings through "importDrawing": sizes in millimetres, transforms,
// curves, colours with their layers, the remarks and the refusals.
#include <gtest/gtest.h>

#include <set>

#include "case_names.h"
#include "fixtures/import_helpers.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Sends small SVG texts to the import command and checks the shape, colours, layers and remarks
// that come back as JSON. A test writes a whole document or wraps a fragment with page(), passes
// it to importDrawing or importError, then reads the shape through lastShape and its points in bed
// millimetres through bedLines. A page's y runs down and the bed's y runs up, so expected heights
// are either worked out as page height minus y or turned back by pageBox. The parameterised
// fixtures derive from this one, so a table row gets the same set-up as a single test.
class SvgImport : public EngineTest {};

TEST_F(SvgImport, ViewBoxAndMillimetreSizeGiveTheRectInMillimetresWithYUp) {
  json v =
      importDrawing("svg",
                    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 200 100">
                              <rect x="20" y="10" width="40" height="20" fill="red"/></svg>)svg");
  const json& s = lastShape(v);
  EXPECT_EQ(s["kind"], "drawing");
  EXPECT_EQ(s["name"], "Test");
  // 200 user units over 100 mm: the rect spans x 10..30 mm and, measured
  // from the page's lower edge, y 35..45 mm.
  EXPECT_NEAR(s["placement"]["x"].get<double>(), 10, 1e-9);
  // The rect's lower edge is at user y 30, which is 15 mm down the 50 mm page, so it stands 50 −
  // 15 = 35 mm above the page's lower edge.
  EXPECT_NEAR(s["placement"]["y"].get<double>(), 35, 1e-9);
  EXPECT_NEAR(s["placement"]["width"].get<double>(), 20, 1e-9);
  EXPECT_NEAR(s["placement"]["height"].get<double>(), 10, 1e-9);
  ASSERT_EQ(s["lines"].size(), 1u);
  EXPECT_TRUE(s["lines"][0]["closed"].get<bool>());
  // Points are stored flat as x, y, x, y, so eight numbers are the four corners. The first corner
  // is not repeated at the end; the closed flag alone says that the outline returns to it.
  EXPECT_EQ(s["lines"][0]["points"].size(), 8u);
  // The import replaces the selection, so exactly the new shape is selected afterwards.
  EXPECT_EQ(v["selection"], json::array({s["id"]}));
}

// A row ties a length in user units to its result in millimetres. For example, "40mm" over 400
// units makes 0.1 mm per unit, so a line of 100 units must come out 10 mm wide.
struct SvgUnitCase {
  const char* width;
  const char* viewBox;  // "" for none
  double lineUserUnits;
  double expectedMm;
};

class SvgUnits : public SvgImport, public ::testing::WithParamInterface<SvgUnitCase> {};

TEST_P(SvgUnits, DocumentWidthInAnyUnitScalesTheDrawing) {
  const SvgUnitCase c = GetParam();
  // An empty string leaves the attribute out altogether, because an empty viewBox would be a
  // different input from none. Without a viewBox a user unit is a CSS pixel, 1/96 inch, so 48
  // units give 12.7 mm.
  std::string vb = *c.viewBox ? std::string(" viewBox=\"") + c.viewBox + "\"" : "";
  // No height is given, so the scale has to come from the width and the viewBox. The line is
  // level, which makes the placement's width the line's own length.
  std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='") + c.width + "'" + vb +
                    "><line x1='0' y1='1' x2='" + std::to_string(c.lineUserUnits) + "' y2='1' stroke='black'/></svg>";
  json v = importDrawing("svg", svg);
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), c.expectedMm, 1e-6) << c.width;
}

// 72pt, 96px and 6pc are each one inch, so those rows all expect 25.4 mm. The test names are made
// from the width text, so a new row needs a width whose name differs from the others.
INSTANTIATE_TEST_SUITE_P(Units, SvgUnits,
                         ::testing::Values(SvgUnitCase{"2in", "0 0 2 1", 2, 50.8},
                                           SvgUnitCase{"10cm", "0 0 10 5", 10, 100},
                                           SvgUnitCase{"72pt", "0 0 72 36", 72, 25.4},
                                           SvgUnitCase{"96px", "", 96, 25.4}, SvgUnitCase{"96", "", 48, 12.7},
                                           SvgUnitCase{"6pc", "0 0 1 1", 1, 25.4},
                                           SvgUnitCase{"40mm", "0 0 400 400", 100, 10}),
                         [](const auto& info) { return caseName(info.param.width); });

TEST_F(SvgImport, NestedTransformsPlaceEachPoint) {
  // 1 user unit = 1 mm. The group moves by (10, 20), then turns by 90°;
  // the line inside is scaled by 2.
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">
      <g transform="translate(10 20) rotate(90)"><line transform="scale(2)" x1="0" y1="0" x2="5" y2="0" stroke="#000"/></g>
      <path d="M 50 50 h 10" transform="matrix(1 0 0 1 5 5)" stroke="black"/></svg>)svg");
  auto lines = bedLines(lastShape(v));
  // A transform list applies from right to left, and an element's own transform comes before its
  // group's. The first point shows the order: turning after the move would send (0, 0) to (−20,
  // 10) instead of (10, 20).
  ASSERT_EQ(lines.size(), 2u);
  // (0,0) → (10,20) and (10,0) → rotated to (0,10) → (10,30) in the page's
  // y-down frame; y up on the bed: 100 − y.
  EXPECT_NEAR(lines[0][0].x, 10, 1e-9);
  EXPECT_NEAR(lines[0][0].y, 80, 1e-9);
  EXPECT_NEAR(lines[0][1].x, 10, 1e-9);
  EXPECT_NEAR(lines[0][1].y, 70, 1e-9);
  // The matrix is a plain move by (5, 5), so the path starts at (55, 55) on the page, which is y
  // 100 − 55 = 45 on the bed, and "h 10" ends at x 65.
  EXPECT_NEAR(lines[1][0].x, 55, 1e-9);
  EXPECT_NEAR(lines[1][0].y, 45, 1e-9);
  EXPECT_NEAR(lines[1][1].x, 65, 1e-9);
}

// The largest distance from the circle of a polyline's points and of its
// segment middles: the chord error.
double worstCircleError(const std::vector<orva::Point>& pts, orva::Point c, double r) {
  double worst = 0;
  // Writing i + 1 < size() keeps an empty list from wrapping the unsigned size round. Fewer than
  // two points give an error of 0, so a caller should check the line in some other way too.
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    worst = std::max(worst, std::abs(std::hypot(pts[i].x - c.x, pts[i].y - c.y) - r));
    // With both ends on the circle, the middle of a chord is its deepest point, so testing it
    // bounds the whole segment. At radius 10 an error of 0.01 allows a chord of about
    // 2·√(2·10·0.01) ≈ 0.9 mm.
    const orva::Point m{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
    worst = std::max(worst, std::abs(std::hypot(m.x - c.x, m.y - c.y) - r));
  }
  return worst;
}

TEST_F(SvgImport, ArcsBecomePolylinesWithinAHundredthOfAMillimetre) {
  // A half circle of radius 10 mm from (0, 50) to (20, 50), sweeping over the top.
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">
      <path d="M 0 50 A 10 10 0 0 1 20 50" fill="none" stroke="black"/></svg>)svg");
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 1u);
  const auto& pts = lines[0];
  EXPECT_FALSE(lastShape(v)["lines"][0]["closed"].get<bool>());
  EXPECT_NEAR(pts.front().x, 0, 1e-9);
  EXPECT_NEAR(pts.back().x, 20, 1e-9);
  // The centre is (10, 50) on the page and on the bed alike, as 100 − 50 is 50. The limit is the
  // hundredth of a millimetre plus a little slack for rounding.
  EXPECT_LE(worstCircleError(pts, {10, 50}, 10), 0.0101);
  // Sweep flag 1 in a y-down page goes through the top of the page, which is
  // the higher y on the bed.
  EXPECT_NEAR(boxOf(pts).y1, 60, 1e-6);
  // Fine enough, but not a flood.
  EXPECT_LT(pts.size(), 200u);
}

TEST_F(SvgImport, CircleChordToleranceHoldsAtLargeRadiusWithoutFlooding) {
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="300mm" viewBox="0 0 300 300">
      <circle cx="150" cy="150" r="140" fill="none" stroke="blue"/><ellipse cx="150" cy="150" rx="20" ry="10" stroke="blue"/></svg>)svg");
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lastShape(v)["lines"][0]["closed"].get<bool>());
  EXPECT_LE(worstCircleError(lines[0], {150, 150}, 140), 0.0101);
  // At radius 140 an error of 0.01 allows chords of about 2·√(2·140·0.01) ≈ 3.3 mm, so the 880 mm
  // circumference needs some 260 of them. The two limits leave wide room around that number, so
  // the way of splitting may change without breaking the test.
  EXPECT_GT(lines[0].size(), 100u);
  EXPECT_LT(lines[0].size(), 2000u);
  Box e = boxOf(lines[1]);
  // The ellipse's radii of 20 and 10 make a box of 40 × 20. A polyline need not have a point at
  // each extreme, so the box may differ by the chord tolerance and is not compared exactly.
  EXPECT_NEAR(e.x1 - e.x0, 40, 0.0101);
  EXPECT_NEAR(e.y1 - e.y0, 20, 0.0101);
}

// The path packs numbers as tightly as the grammar allows: "l.5.5-1-1z" is two relative lines,
// (.5, .5) and (−1, −1), because a second point or a minus sign starts a new number. S, s, T and t
// take their first control point by mirroring the one before, so they depend on the preceding
// curve being read properly.
TEST_F(SvgImport, EveryPathCommandIsRead) {
  // Relative and absolute forms, implicit repeats, compact numbers and flags.
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">
      <path stroke="black" fill="none" d="M10,10 L20,10 l10,0 H40 h10 V20 v10 C60,30 60,40 50,40 c-5,0 -5,5 -10,5
        S30,40 30,45 s-5,5 -10,5 Q10,50 10,45 q0-5 5-5 T20,35 t5-5 A5 5 0 0 0 30 25 a5,5 0 1,1 5-5 z m 50 50 l.5.5-1-1z"/></svg>)svg");
  const json& s = lastShape(v);
  // One path element gives one line for each subpath. The first z closes the first, and the m
  // after it opens the second.
  ASSERT_EQ(s["lines"].size(), 2u);
  EXPECT_TRUE(s["lines"][0]["closed"].get<bool>());
  auto lines = bedLines(s);
  // The second subpath starts 50, 50 from the first's start (10, 10) → (60, 60).
  EXPECT_NEAR(lines[1][0].x, 60, 1e-9);
  // Page y 60 is 100 − 60 = 40 on the bed.
  EXPECT_NEAR(lines[1][0].y, 40, 1e-9);
  // These are the ends of "L20,10" and of "l10,0", the latter counted from the former: 20 + 10 =
  // 30. The points lie on one straight run, so the test also needs the import to keep points in
  // line with their neighbours.
  EXPECT_NEAR(lines[0][1].x, 20, 1e-9);
  EXPECT_NEAR(lines[0][2].x, 30, 1e-9);
}

TEST_F(SvgImport, ColoursComeFromAttributesStylesAndStyleSheetsEachWithALayer) {
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">
      <style>/* cut lines */ .cut { stroke: #00f; fill: none } #engrave { fill: rgb(0, 255, 0) } path.red { stroke: red }</style>
      <rect class="cut" x="1" y="1" width="5" height="5"/>
      <rect class="cut" x="10" y="1" width="5" height="5" style="stroke:#FF8000"/>
      <rect id="engrave" x="20" y="1" width="5" height="5" fill="black"/>
      <g fill="none" stroke="#123456"><circle cx="50" cy="50" r="3"/></g>
      <path class="red" d="M0 90 H10"/>
      <g color="#AA00AA"><line x1="0" y1="80" x2="9" y2="80" stroke="currentColor"/></g>
      <line x1="0" y1="70" x2="9" y2="70" stroke="#00F"/></svg>)svg");
  const json& s = lastShape(v);
  const json& colours = s["colours"];
  // Seven shapes share six colours, since "#00f" and "#00F" are the same blue. The indexes below
  // rely on the colours being listed in the order in which the document first uses them.
  ASSERT_EQ(colours.size(), 6u) << colours.dump();
  EXPECT_EQ(colours[0]["hex"], "#0000FF");
  EXPECT_EQ(colours[0]["name"], "Blue");
  EXPECT_EQ(colours[0]["paths"], 2);  // the first rect and the last line
  // This rect also has the class "cut", so its own style attribute has to beat the sheet's blue
  // stroke.
  EXPECT_EQ(colours[1]["hex"], "#FF8000");
  EXPECT_EQ(colours[2]["hex"], "#00FF00");  // the sheet's id rule beats the attribute
  // The circle has no paint of its own and takes the stroke from its group.
  EXPECT_EQ(colours[3]["hex"], "#123456");
  // The selector needs both the tag and the class to match. The path leaves its fill at SVG's
  // default black and still counts as red, so the stroke decides the colour where there is one.
  EXPECT_EQ(colours[4]["hex"], "#FF0000");
  // The keyword currentColor stands for the "color" property, which the line inherits from its
  // group.
  EXPECT_EQ(colours[5]["hex"], "#AA00AA");
  // Each colour burns with its own layer, of that colour, and its lines are on it.
  std::set<std::string> layerIds;
  for (const auto& c : colours) {
    // The lookup gives a pointer that can be null, so the assertion has to come before the first
    // use of it.
    const json* l = layerById(v, c["layer"]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ((*l)["colorHex"], c["hex"]);
    EXPECT_EQ((*l)["mode"], "line");
    layerIds.insert(c["layer"].get<std::string>());
  }
  // A set drops duplicates, so six ids prove that no two colours share a layer.
  EXPECT_EQ(layerIds.size(), 6u);
  EXPECT_EQ(s["layers"].size(), 6u);
  EXPECT_EQ(s["lines"][0]["layer"], colours[0]["layer"]);
  EXPECT_NE(v["result"]["notice"].get<std::string>().find("New layers for its colours"), std::string::npos);
}

TEST_F(SvgImport, AColourMatchingAnExistingLayerUsesIt) {
  json design = ok({{"cmd", "design"}});
  const std::string defaultLayer = design["layers"][0]["id"];
  // The colour is read from the design and not written here, so the test holds whichever colour
  // the first layer has.
  const std::string defaultHex = design["layers"][0]["colorHex"];
  json v = importDrawing("svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
                         "<line x1='0' y1='0' x2='5' y2='5' stroke='" +
                             defaultHex + "'/></svg>");
  EXPECT_EQ(lastShape(v)["colours"][0]["layer"], defaultLayer);
  EXPECT_EQ(v["layers"].size(), 1u);
  // With no layer added there is nothing to report, and the key is then absent, not an empty text.
  EXPECT_FALSE(v["result"].contains("notice"));
}

TEST_F(SvgImport, UseRepeatsDefinitionsButNeverReachesOutsideTheFile) {
  json v = importDrawing("svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
      width="100mm" height="100mm" viewBox="0 0 100 100">
      <defs><path id="tick" d="M0 0 h4" stroke="black"/>
        <symbol id="sym" viewBox="0 0 10 10"><line x1="0" y1="0" x2="10" y2="0" stroke="black"/></symbol></defs>
      <use href="#tick" x="10" y="10"/><use xlink:href="#tick" x="20" y="10"/>
      <use href="#sym" x="0" y="50" width="20" height="20"/>
      <use href="other.svg#tick"/><use href="http://example.com/a.svg#x"/><use href="#missing"/></svg>)svg");
  auto lines = bedLines(lastShape(v));
  // The three lines are two ticks and one symbol; what stands in defs draws nothing until a use
  // names it. Both spellings, href and xlink:href, have to work.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[0][0].x, 10, 1e-9);
  EXPECT_NEAR(lines[1][0].x, 20, 1e-9);
  // The tick is 4 units long and the use moves it to x 20, so it ends at 24.
  EXPECT_NEAR(lines[1][1].x, 24, 1e-9);
  // The symbol's 10 units fill the use's 20 mm.
  EXPECT_NEAR(lines[2][1].x - lines[2][0].x, 20, 1e-9);
  // "other.svg#tick" carries an id that exists in this document and must still not be matched to
  // it. It counts with the web address as the two outside references, while "#missing" is local
  // and is not in that number.
  EXPECT_NE(v["result"]["problem"].get<std::string>().find("2 references to other files"), std::string::npos);
}

TEST_F(SvgImport, SelfReferencingUseEndsInsteadOfLooping) {
  json v =
      importDrawing("svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">
      <g id="a"><line x1="0" y1="0" x2="1" y2="0" stroke="black"/><use href="#a"/><use href="#b"/></g>
      <g id="b"><use href="#a"/></g></svg>)svg");
  // A reference into its own ancestor, or to one already being expanded,
  // draws nothing; every other one draws once. So the line shows three
  // times: in a, in a through its use of b (whose use of a leads back), and
  // through b's own use of a.
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 3u);
  // No use has an offset, so the copies lie on top of each other and each must match the same two
  // points, in whatever order they come.
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NEAR(l[0].x, 0, 1e-9);
    EXPECT_NEAR(l[1].x, 1, 1e-9);
    EXPECT_NEAR(l[0].y, 10, 1e-9);  // y up on the bed: 10 − 0
    EXPECT_NEAR(l[1].y, 10, 1e-9);
  }
}

TEST_F(SvgImport, HiddenAndUnpaintedShapesAreLeftOut) {
  json v =
      importDrawing("svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">
      <line x1="0" y1="0" x2="1" y2="0" stroke="black"/>
      <line x1="0" y1="1" x2="1" y2="1" stroke="black" style="display:none"/>
      <g visibility="hidden"><line x1="0" y1="2" x2="1" y2="2" stroke="black"/></g>
      <rect x="0" y="3" width="2" height="2" fill="none"/></svg>)svg");
  // The three left out are the line with display none, the line in the hidden group and the rect
  // with neither fill nor stroke. The group itself is not counted, only the line it holds.
  EXPECT_EQ(lastShape(v)["lines"].size(), 1u);
  EXPECT_NE(v["result"]["notice"].get<std::string>().find("Orva left out 3 elements that a viewer would not show"),
            std::string::npos);
}

// A 100 × 100 mm page, one user unit to the millimetre, holding `body`.
std::string page(const std::string& body, const std::string& rootExtra = "") {
  // Both arguments go in as they are, without escaping, so they must be valid XML. An attribute in
  // rootExtra must not repeat one already on the root, such as viewBox, since a doubled attribute
  // makes the document unreadable.
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100mm' "
         "height='100mm' viewBox='0 0 100 100' " +
         rootExtra + ">" + body + "</svg>";
}

// The bed box of every line, y turned back to the page's downward y.
Box pageBox(const std::vector<orva::Point>& pts) {
  // The 100 is the height of page(), so this fits drawings made with it. It also relies on the
  // import leaving the drawing where the page has it, not moving it to the middle of the bed.
  Box b;
  for (auto p : pts) b.add({p.x, 100 - p.y});
  return b;
}

// The corners follow the page's direction: y0 is the upper edge and y1 the lower. The text in
// "what" is added to a failure, so that a table test shows which row it was.
void expectBox(const Box& b, double x0, double y0, double x1, double y1, const std::string& what = "") {
  EXPECT_NEAR(b.x0, x0, 1e-6) << what;
  EXPECT_NEAR(b.y0, y0, 1e-6) << what;
  EXPECT_NEAR(b.x1, x1, 1e-6) << what;
  EXPECT_NEAR(b.y1, y1, 1e-6) << what;
}

TEST_F(SvgImport, ASwitchShowsOnlyTheFirstChildWhoseConditionsHold) {
  json v =
      importDrawing("svg", page("<switch>"
                                "<rect systemLanguage='fr' x='1' y='1' width='2' height='2'/>"
                                "<rect requiredExtensions='http://example.com/ext' x='5' y='1' width='2' height='2'/>"
                                "<rect requiredFeatures='' x='9' y='1' width='2' height='2'/>"
                                "<rect systemLanguage='de, en-GB' x='20' y='1' width='2' height='2'/>"
                                "<rect x='30' y='1' width='2' height='2'/></switch>"
                                "<rect systemLanguage='fr' x='40' y='1' width='2' height='2'/>"
                                "<g systemLanguage='en'><rect x='50' y='1' width='2' height='2'/></g>"));
  auto lines = bedLines(lastShape(v));
  // Within the switch, "fr", the unknown extension and the empty requiredFeatures all fail. "de,
  // en-GB" is the first to hold, because one entry of the list is English, and the plain rect
  // after it is then skipped. Outside a switch the attribute still decides by itself: the French
  // rect at 40 goes and the English group at 50 stays.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(pageBox(lines[0]).x0, 20, 1e-9);
  EXPECT_NEAR(pageBox(lines[1]).x0, 50, 1e-9);
}

TEST_F(SvgImport, ADrawingForAnotherLanguageShowsNothing) {
  // A condition on the root hides the whole document, and the import then answers as it does for a
  // file with nothing to draw.
  EXPECT_NE(importError("svg", page("<rect width='5' height='5'/>", "systemLanguage='ja'")).find("no lines or shapes"),
            std::string::npos);
}

// The element may be nested but must hold exactly one shape, because the test expects a notice
// that counts one.
struct UnseenCase {
  const char* name;
  const char* element;
};

class SvgUnseen : public SvgImport, public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(SvgUnseen, WhatAViewerWouldNotShowIsLeftOutAndCounted) {
  // A visible line goes along with each case. Without it nothing would be left to import, and the
  // refusal would hide the notice that this test reads.
  json v = importDrawing(
      "svg", page(std::string("<line x1='0' y1='50' x2='9' y2='50' stroke='black'/>") + GetParam().element));
  EXPECT_EQ(lastShape(v)["lines"].size(), 1u) << GetParam().name;
  // The default keeps a missing notice from throwing, so the checks below fail with the row's name
  // in the message.
  const std::string notice = v["result"].value("notice", "");
  EXPECT_NE(notice.find("Orva left out 1 element that a viewer would not show"), std::string::npos)
      << GetParam().name << ": " << notice;
}

// The rows lean on SVG's defaults, a black fill and no stroke: clearing the fill alone hides a
// rect, whereas the strokeOpacityWithoutFill row also has to turn the fill off. In "#12345600" the
// last two digits are the alpha, so the colour is fully clear. The names become test names and
// must be unique, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Elements, SvgUnseen,
    ::testing::Values(
        UnseenCase{"opacity", "<rect x='1' y='1' width='5' height='5' opacity='0'/>"},
        UnseenCase{"opacityOfAGroup", "<g style='opacity:0'><rect x='1' y='1' width='5' height='5'/></g>"},
        UnseenCase{"fillOpacityWithoutStroke", "<rect x='1' y='1' width='5' height='5' fill-opacity='0'/>"},
        UnseenCase{"strokeOpacityWithoutFill",
                   "<rect x='1' y='1' width='5' height='5' fill='none' stroke='red' stroke-opacity='0'/>"},
        UnseenCase{"clearRgba", "<rect x='1' y='1' width='5' height='5' fill='rgba(0,0,0,0)'/>"},
        UnseenCase{"clearHexInAStyle", "<rect x='1' y='1' width='5' height='5' style='fill:#12345600'/>"},
        UnseenCase{"visibility", "<rect x='1' y='1' width='5' height='5' visibility='hidden'/>"},
        UnseenCase{"display", "<g display='none'><rect x='1' y='1' width='5' height='5'/></g>"},
        UnseenCase{"unpainted", "<rect x='1' y='1' width='5' height='5' fill='none'/>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SvgImport, APaintThatStillShowsKeepsTheElement) {
  json v = importDrawing(
      "svg", page("<rect x='1' y='1' width='5' height='5' fill-opacity='0' stroke='red'/>"
                  "<rect x='10' y='1' width='5' height='5' fill='rgba(0,0,255,0.5)'/>"
                  "<g visibility='hidden'><rect x='20' y='1' width='5' height='5' visibility='visible'/></g>"));
  // A stroke makes up for a clear fill, a half-clear fill still shows, and a child may turn
  // visibility back on inside a hidden group.
  EXPECT_EQ(lastShape(v)["lines"].size(), 3u);
  // A notice may well be there, since red and blue can get new layers, so only the phrase about
  // left-out elements is ruled out.
  EXPECT_FALSE(v["result"].contains("notice") &&
               v["result"]["notice"].get<std::string>().find("would not show") != std::string::npos);
}

struct OriginCase {
  const char* name;
  const char* element;
  double x0, y0, x1, y1;  // page box, user units
};

class SvgTransformOrigin : public SvgImport, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(SvgTransformOrigin, TurnsAndScalesAboutTheGivenOrigin) {
  const OriginCase& c = GetParam();
  json v = importDrawing("svg", page(c.element));
  // Only the first line is compared, so a row's element should draw a single shape.
  expectBox(pageBox(bedLines(lastShape(v))[0]), c.x0, c.y0, c.x1, c.y1, c.name);
}

// Scaling by s about an origin o takes p to o + s·(p − o). In the keywords row the origin is (100,
// 0), so x 90 becomes 100 − 0.5·10 = 95; in lengthsWithUnits x 10 becomes 20 − 2·10 = 0. In the
// attribute row the rect reaches 5 and 2 units from its origin (15, 12), and the quarter turn
// swaps them: x 13..17, y 7..17. Without an origin the scale works from (0, 0), so 10..20 becomes
// 20..40.
INSTANTIATE_TEST_SUITE_P(
    Forms, SvgTransformOrigin,
    ::testing::Values(
        OriginCase{"attribute",
                   "<rect x='10' y='10' width='10' height='4' transform='rotate(90)' transform-origin='15 12'/>", 13, 7,
                   17, 17},
        OriginCase{
            "style",
            "<rect x='40' y='40' width='20' height='20' transform='scale(2)' style='transform-origin: 50% 50%'/>", 30,
            30, 70, 70},
        OriginCase{"keywords",
                   "<rect x='90' y='0' width='10' height='10' transform='scale(0.5)' transform-origin='right top'/>",
                   95, 0, 100, 5},
        OriginCase{"lengthsWithUnits",
                   "<rect x='10' y='10' width='10' height='10' transform='scale(2)' transform-origin='20px 20px'/>", 0,
                   0, 20, 20},
        OriginCase{"none", "<rect x='10' y='10' width='10' height='10' transform='scale(2)'/>", 20, 20, 40, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SvgImport, NestedViewportsScaleAndClipWhatTheyHold) {
  // A 20 × 20 window at (10, 10) showing a 10 × 10 viewBox: twice the size,
  // and nothing beyond it.
  json v = importDrawing("svg", page("<svg x='10' y='10' width='20' height='20' viewBox='0 0 10 10'>"
                                     "<line x1='-100' y1='5' x2='100' y2='5' stroke='black'/>"
                                     "<rect x='5' y='5' width='100' height='100' fill='red'/>"
                                     "<rect x='50' y='50' width='5' height='5' fill='blue'/></svg>"
                                     "<line x1='0' y1='90' x2='1' y2='90' stroke='green'/>"));
  const json& s = lastShape(v);
  // The blue rect would start at 10 + 50·2 = 110, beyond the window's edge at 30, so it leaves no
  // line at all. The green line lies outside the nested svg and is not touched by its clip.
  ASSERT_EQ(s["lines"].size(), 3u) << s.dump();
  auto lines = bedLines(s);
  // The line's height is 10 + 5·2 = 20, and its ends are cut to the window's 10..30. A cut open
  // line must stay open.
  expectBox(pageBox(lines[0]), 10, 20, 30, 20);
  EXPECT_FALSE(s["lines"][0]["closed"].get<bool>());
  // The rect starts at 10 + 5·2 = 20 and is cut at 30. What is left must be closed again along the
  // window's edge, or it would no longer be an outline.
  expectBox(pageBox(lines[1]), 20, 20, 30, 30);
  EXPECT_TRUE(s["lines"][1]["closed"].get<bool>());
}

TEST_F(SvgImport, AViewportWithOverflowVisibleDoesNotClip) {
  json v = importDrawing("svg", page("<svg x='10' y='10' width='20' height='20' overflow='visible'>"
                                     "<line x1='0' y1='5' x2='50' y2='5' stroke='black'/></svg>"));
  // Without a viewBox the inner units stay 1 mm, so the line runs from x 10 to 60, well past the
  // window's edge at 30, and keeps its full length.
  Box b = pageBox(bedLines(lastShape(v))[0]);
  EXPECT_NEAR(b.x1 - b.x0, 50, 1e-6);
}

TEST_F(SvgImport, UseOfASymbolOrAnSvgGivesItsViewportTheUsesSize) {
  json v = importDrawing("svg", page("<defs><symbol id='sym' viewBox='0 0 10 10'>"
                                     "<line x1='-10' y1='5' x2='20' y2='5' stroke='black'/></symbol>"
                                     "<svg id='inner' width='50' height='50' viewBox='0 0 10 10'>"
                                     "<line x1='-10' y1='5' x2='20' y2='5' stroke='red'/></svg></defs>"
                                     "<use href='#sym' x='10' y='10' width='20' height='20'/>"
                                     "<use xlink:href='#inner' x='50' y='50' width='40' height='40'/>"));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  // The symbol's 10 units fill 20 mm, so the line lies at 10 + 5·2 = 20 and is cut to the use's
  // box, x 10..30.
  expectBox(pageBox(lines[0]), 10, 20, 30, 20, "symbol");
  // The use's 40 replaces the svg's own 50. That gives a scale of 4 and a height of 50 + 5·4 = 70;
  // with its own size the line would lie at 75 and reach x 100.
  expectBox(pageBox(lines[1]), 50, 70, 90, 70, "svg");
}

TEST_F(SvgImport, TheCssTransformPropertyMovesElementsAndBeatsTheAttribute) {
  json v = importDrawing(
      "svg", page("<style>.moved { transform: translate(20px, 10px) rotate(0.25turn) }</style>"
                  "<line class='moved' x1='0' y1='0' x2='10' y2='0' stroke='black' transform='translate(50 50)'/>"
                  "<line x1='0' y1='0' x2='10' y2='0' stroke='red' style='transform: scaleX(3)'/>"));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  // A quarter turn takes (10, 0) to (0, 10), and the move then puts the line at x 20, y 10..20.
  // Had the attribute counted as well, the line would lie about 50 further along both axes.
  expectBox(pageBox(lines[0]), 20, 10, 20, 20);
  EXPECT_NEAR(pageBox(lines[1]).x1, 30, 1e-6);
}

TEST_F(SvgImport, EmAndExFollowTheFontSize) {
  json v = importDrawing("svg", page("<g font-size='20'><rect width='1em' height='1ex'/>"
                                     "<g style='font-size: 2em'><rect x='50' width='1em' height='0.5em'/></g></g>"
                                     "<rect y='80' width='1em' height='1em'/>"));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 3u);
  Box a = pageBox(lines[0]), b = pageBox(lines[1]), c = pageBox(lines[2]);
  EXPECT_NEAR(a.x1 - a.x0, 20, 1e-6);
  // One ex is taken as half an em, so a font size of 20 gives 10.
  EXPECT_NEAR(a.y1 - a.y0, 10, 1e-6);
  // A font size in em is measured against the parent's: 2 × 20 = 40. The rect's own em lengths
  // then use that 40.
  EXPECT_NEAR(b.x1 - b.x0, 40, 1e-6);
  EXPECT_NEAR(b.y1 - b.y0, 20, 1e-6);
  // With no font size anywhere above it, an em is 16 units.
  EXPECT_NEAR(c.x1 - c.x0, 16, 1e-6);
}

TEST_F(SvgImport, PathDataThatDoesNotStartWithAMoveDrawsNothing) {
  json v = importDrawing("svg", page("<path d='L 10 10 L 20 20 M 30 30 L 40 40' stroke='black'/>"
                                     "<path d='m 50 50 l 10 0' stroke='black'/>"));
  auto lines = bedLines(lastShape(v));
  // The first path is dropped whole, including the part after its later M, which would be valid by
  // itself.
  ASSERT_EQ(lines.size(), 1u);
  // A relative move at the start of a path counts from (0, 0), so "m 50 50" begins at 50.
  EXPECT_NEAR(pageBox(lines[0]).x0, 50, 1e-9);
}

class SvgEmptyRoot : public SvgImport, public ::testing::WithParamInterface<const char*> {};

TEST_P(SvgEmptyRoot, ARootOfNoAreaDrawsNothing) {
  const std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + GetParam() +
                          " viewBox='0 0 10 10'><rect width='5' height='5'/></svg>";
  // The viewBox has a good size and the rect would be painted, yet neither saves a root whose own
  // width or height is zero or negative.
  EXPECT_NE(importError("svg", svg).find("no lines or shapes"), std::string::npos) << GetParam();
}

// One bad side is enough, and the last row does not even give a width. There is no naming function
// here, so the tests are numbered by their place in the list.
INSTANTIATE_TEST_SUITE_P(Sizes, SvgEmptyRoot,
                         ::testing::Values("width='0' height='10mm'", "width='-10mm' height='10mm'",
                                           "width='10mm' height='0'", "height='-1'"));

TEST_F(SvgImport, TextAndPicturesAreNamedInTheProblemRemark) {
  json v =
      importDrawing("svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">
      <rect x="1" y="1" width="2" height="2"/><g font-family="No Such Family 42"><text x="1" y="8">Hi</text><text x="1" y="9">Ho</text></g>
      <image href="data:image/png;base64,AAAA" width="2" height="2"/></svg>)svg");
  // The rect makes the import succeed, so the parts left out are named in "problem" and do not
  // turn into an error. The made-up font family keeps the result from depending on the fonts
  // installed on a machine.
  const std::string problem = v["result"]["problem"];
  EXPECT_NE(problem.find("2 texts"), std::string::npos) << problem;
  EXPECT_NE(problem.find("1 picture"), std::string::npos) << problem;
  EXPECT_NE(problem.find("Turn text into paths"), std::string::npos) << problem;
}

TEST_F(SvgImport, ADrawingBeyondTheBedIsPutInTheMiddleAndSaysSo) {
  json v = importDrawing(
      "svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1000mm" height="1000mm" viewBox="0 0 1000 1000">
      <rect x="900" y="10" width="20" height="10" stroke="black"/></svg>)svg");
  // Left in place, the rect would cover x 900..920 and y 980..990 on a bed of 400 × 400. Centred,
  // its lower-left corner goes to (190, 195).
  const json& p = lastShape(v)["placement"];
  EXPECT_NEAR(p["x"].get<double>(), (400 - 20) / 2.0, 1e-9);
  EXPECT_NEAR(p["y"].get<double>(), (400 - 10) / 2.0, 1e-9);
  EXPECT_NE(v["result"]["notice"].get<std::string>().find("middle"), std::string::npos);
}

TEST_F(SvgImport, BrokenAndUnsuitableFilesAreRefusedAndTheDesignIsUnchanged) {
  // The whole design is kept and compared at the end, so a refusal that left a shape, layer or
  // selection behind would show.
  const json before = ok({{"cmd", "design"}});
  EXPECT_NE(importError("svg", "<svg><path d='M0 0 L1 1'").find("can't be read"), std::string::npos);
  EXPECT_EQ(importError("svg", "<html><body/></html>"), "This file is not an SVG drawing.");
  EXPECT_EQ(
      importError(
          "svg",
          "<svg xmlns='http://www.w3.org/2000/svg'><text font-family='No Such Family 42'>only words</text></svg>"),
      "This drawing holds no lines or shapes that Orva can use. Its text must be turned into paths (outlines) first.");
  EXPECT_EQ(importError("png", "whatever"),
            "Orva can't import a drawing of the kind \"png\"; it reads SVG, DXF and PDF.");
  // The text goes in as it stands, without the data() wrapper used for real content. A path given
  // as data has to be refused and not opened.
  EXPECT_NE(error({{"cmd", "importDrawing"}, {"kind", "svg"}, {"data", "file:/no/such/file.svg"}, {"name", "x"}}), "");
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

TEST_F(SvgImport, EntitiesAreNeverExpanded) {
  const std::string svg = R"svg(<?xml version="1.0"?>
<!DOCTYPE svg [ <!ENTITY secret SYSTEM "file:///etc/passwd"> <!ENTITY big "MMMMMMMMMMMMMMMMMMMM"> ]>
<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">
  <path d="M0 0 L5 5" stroke="black"/><desc>&secret;&big;</desc></svg>)svg";
  // Plain call is used because the test does not mind whether the file is refused or imported. It
  // searches the whole reply, errors and remarks included, for "root:", which the named system
  // file normally contains.
  json r = call({{"cmd", "importDrawing"}, {"kind", "svg"}, {"data", data(svg)}, {"name", "x"}});
  EXPECT_EQ(r.dump().find("root:"), std::string::npos);
}

TEST_F(SvgImport, MultipliedReferencesOverFiveMillionPointsAreRefused) {
  // 10 × 10 × 10 × 10 copies of a huge circle: tiny file, far too many points.
  std::string svg =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100"><defs>
      <circle id="c0" cx="0" cy="0" r="100000" fill="none" stroke="black"/>)svg";
  // Each level refers ten times to the one below, so level 4 stands for 10,000 circles, though the
  // text holds only 41 use elements. At a hundredth of a millimetre a circle of this radius needs
  // about 7,000 chords, so the total is far above the limit, whatever the exact count per circle.
  for (int level = 1; level <= 4; ++level) {
    svg += "<g id='c" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) svg += "<use href='#c" + std::to_string(level - 1) + "'/>";
    svg += "</g>";
  }
  // The groups are inside defs and draw nothing, so this single use sets off the whole expansion.
  svg += "</defs><use href='#c4'/></svg>";
  EXPECT_EQ(importError("svg", svg),
            "This drawing has more than 5 million points, which is more than Orva can import.");
}

TEST_F(SvgImport, DeepNestingIsRefusedWithoutCrashing) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm'>";
  // A reader that calls itself once for each level could run out of stack at this depth. The
  // closing tags below balance these, so the text is well formed and the refusal must come from
  // the depth, not from a parse error.
  for (int i = 0; i < 100000; ++i) svg += "<g>";
  svg += "<line x1='0' y1='0' x2='1' y2='1' stroke='black'/>";
  for (int i = 0; i < 100000; ++i) svg += "</g>";
  svg += "</svg>";
  EXPECT_NE(importError("svg", svg).find("nests its groups too deeply"), std::string::npos);
}

TEST_F(SvgImport, ImportIsOneUndoStep) {
  importDrawing("svg",
                "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
                "<line x1='0' y1='0' x2='5' y2='5' stroke='red'/></svg>");
  json v = ok({{"cmd", "undo"}});
  // Red needed a layer of its own, so one undo has to take back both the shape and that layer and
  // leave the single layer from the start.
  EXPECT_TRUE(v["shapes"].empty());
  EXPECT_EQ(v["layers"].size(), 1u);
}

}  // namespace
