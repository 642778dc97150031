// DXF drawings through "importDrawing": units, bulges, arcs, ellipses,
// splines, blocks, colours and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "case_names.h"
#include "fixtures/import_helpers.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Builds small DXF texts from pairs of group code and value, sends them through importDrawing and
// checks the JSON reply. Shapes are judged by the last shape's size, its flattened lines from
// bedLines and its colours; what was skipped or guessed is read from the notice and problem texts.
// Most geometry is measured as box sizes or as distances from a plain reference line in the same
// drawing, so the checks don't depend on where the import places it. Tests that index into the
// lines rely on them coming back in the order of the entities. Refused files go through
// importError, which gives the sentence to compare.
class DxfImport : public EngineTest {};

// Gives one LINE entity on layer 0. The extra text must be whole code and value pairs, each ending
// in a newline, because it goes between the layer and the coordinates; a missing newline would
// shift every pair after it.
std::string line(double x1, double y1, double x2, double y2, const std::string& extra = "") {
  std::ostringstream s;
  s << "0\nLINE\n8\n0\n" << extra << "10\n" << x1 << "\n20\n" << y1 << "\n11\n" << x2 << "\n21\n" << y2 << "\n";
  return s.str();
}

struct DxfUnitCase {
  int insUnits;
  double mmPerUnit;
  // True where the reply must admit that the unit was not known and millimetres were assumed.
  bool noticeOfGuess;
};

class DxfUnits : public DxfImport, public ::testing::WithParamInterface<DxfUnitCase> {};

// The two lines span 2 by 1 drawing units, so width and height check the factor separately: with
// inches the shape must be 50.8 by 25.4 mm.
TEST_P(DxfUnits, InsUnitsScaleTheDrawingToMillimetres) {
  const DxfUnitCase c = GetParam();
  json v = importDrawing("dxf", dxf(line(0, 0, 2, 0) + line(0, 1, 2, 1), c.insUnits));
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 2 * c.mmPerUnit, 1e-9);
  EXPECT_NEAR(lastShape(v)["placement"]["height"].get<double>(), c.mmPerUnit, 1e-9);
  // The key is tested first because a reply without a notice is the normal case for known units,
  // and reading a string from a missing value would throw.
  const bool notice = v["result"].contains("notice") &&
                      v["result"]["notice"].get<std::string>().find("read them as millimetres") != std::string::npos;
  EXPECT_EQ(notice, c.noticeOfGuess);
}

// Codes 0 and -1 name no usable unit: both must import at 1 mm per unit and say so, while the
// other codes must stay silent about it.
INSTANTIATE_TEST_SUITE_P(Units, DxfUnits,
                         ::testing::Values(DxfUnitCase{4, 1, false}, DxfUnitCase{1, 25.4, false},
                                           DxfUnitCase{5, 10, false}, DxfUnitCase{6, 1000, false},
                                           DxfUnitCase{0, 1, true}, DxfUnitCase{-1, 1, true},
                                           DxfUnitCase{9, 0.0254, false}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so -1 can't be appended as plain digits.
                           return "insUnits" + numberName(static_cast<long long>(info.param.insUnits));
                         });

TEST_F(DxfImport, LwPolylineBulgeIsAnArcOnTheRightSide) {
  // From (0,0) to (10,0) with bulge 1: a half circle turning
  // counter-clockwise, so below the chord; then a straight line back up.
  json v = importDrawing(
      "dxf", dxf("0\nLWPOLYLINE\n8\n0\n90\n3\n70\n1\n10\n0\n20\n0\n42\n1\n10\n10\n20\n0\n10\n10\n20\n10\n"));
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 1u);
  EXPECT_TRUE(s["lines"][0]["closed"].get<bool>());
  auto pts = bedLines(s)[0];
  Box b = boxOf(pts);
  // The flattened arc may miss its lowest point slightly, hence the wide tolerance. The circle's
  // middle is therefore derived from the top and left edges, which are true vertices, and not from
  // the bottom.
  EXPECT_NEAR(b.y1 - b.y0, 15, 0.0101);  // 5 below the chord, 10 above
  // Every point of the arc part lies on the circle about the chord's middle.
  const double cy = b.y1 - 10, cx = b.x0 + 5;
  int onArc = 0;
  for (auto p : pts)
    if (p.y < cy - 1e-9) {
      // Chords cut inside the circle but their end points lie on it, so the points can be held to
      // a much tighter tolerance than the box.
      EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), 5, 1e-6);
      ++onArc;
    }
  // Without this count the loop would also pass if the arc had come in as a straight chord, with
  // no point below it.
  EXPECT_GT(onArc, 10);
}

TEST_F(DxfImport, OldStylePolylineWithVerticesAndNegativeBulge) {
  json v = importDrawing("dxf", dxf("0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n"
                                    "0\nVERTEX\n8\n0\n10\n0\n20\n0\n42\n-1\n"
                                    "0\nVERTEX\n8\n0\n10\n10\n20\n0\n"
                                    "0\nSEQEND\n8\n0\n"));
  auto pts = bedLines(lastShape(v))[0];
  // Clockwise half circle: above the chord.
  Box b = boxOf(pts);
  EXPECT_NEAR(b.x1 - b.x0, 10, 1e-9);
  EXPECT_NEAR(b.y1 - b.y0, 5, 0.0101);
  // The height of 5 is the same for either direction of turn. The start point lying on the bottom
  // edge is what proves that the negative bulge went upwards.
  EXPECT_NEAR(pts.front().y, b.y0, 1e-9);
}

// The ellipse is given by its major half axis (20, 0) and a ratio of 0.5, so it is 40 wide and 20
// high; its parameters 0 to 2π make it whole.
TEST_F(DxfImport, CircleArcAndEllipseHaveTheirSizes) {
  json v = importDrawing(
      "dxf", dxf("0\nCIRCLE\n8\n0\n10\n50\n20\n50\n40\n10\n"
                 "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n0\n51\n90\n"
                 "0\nELLIPSE\n8\n0\n10\n100\n20\n100\n11\n20\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n"));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 3u);
  Box circle = boxOf(lines[0]);
  EXPECT_NEAR(circle.x1 - circle.x0, 20, 0.0101);
  EXPECT_TRUE(lastShape(v)["lines"][0]["closed"].get<bool>());
  // The arc runs counter-clockwise from (10, 0) to (0, 10).
  const auto& arc = lines[1];
  // The signs matter here: an arc run clockwise between the same ends would give +10 and -10.
  EXPECT_NEAR(arc.back().x - arc.front().x, -10, 1e-9);
  EXPECT_NEAR(arc.back().y - arc.front().y, 10, 1e-9);
  EXPECT_FALSE(lastShape(v)["lines"][1]["closed"].get<bool>());
  Box e = boxOf(lines[2]);
  EXPECT_NEAR(e.x1 - e.x0, 40, 0.0101);
  EXPECT_NEAR(e.y1 - e.y0, 20, 0.0101);
}

TEST_F(DxfImport, QuadraticSplineFollowsItsControlNet) {
  // Clamped degree-2 B-spline over (0,0), (10,10), (20,0): the parabola whose
  // highest point is y = 5 at x = 10.
  json v = importDrawing("dxf", dxf("0\nSPLINE\n8\n0\n70\n8\n71\n2\n72\n6\n73\n3\n"
                                    "40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
                                    "10\n0\n20\n0\n10\n10\n20\n10\n10\n20\n20\n0\n"));
  auto pts = bedLines(lastShape(v))[0];
  Box b = boxOf(pts);
  EXPECT_NEAR(b.x1 - b.x0, 20, 1e-9);
  EXPECT_NEAR(b.y1 - b.y0, 5, 1e-3);
  // The curve starts at its own lowest left corner, so the box corner serves as the origin of the
  // formula. With x = 20t and y = 20t(1 - t), y becomes x - x²/20, which is 5 at x = 10.
  for (auto p : pts) {
    const double x = p.x - b.x0, y = p.y - b.y0;
    EXPECT_NEAR(y, x - x * x / 20, 1e-6);  // the parabola through the three points
  }
}

TEST_F(DxfImport, InsertPlacesBlocksScaledAndTurned) {
  const std::string block = "0\nBLOCK\n8\n0\n2\nTICK\n70\n0\n10\n1\n20\n0\n" + line(1, 0, 3, 0) + "0\nENDBLK\n8\n0\n";
  // Base point (1,0): the line runs 0..2 from the insertion point, doubled
  // and turned a quarter: (100,100) to (100,104).
  json v = importDrawing(
      "dxf", dxf("0\nINSERT\n8\n0\n2\nTICK\n10\n100\n20\n100\n41\n2\n42\n2\n50\n90\n" + line(0, 0, 1, 0), 4, block));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  // The inserted line is measured along its own direction first: 2 long, doubled to 4, with
  // nothing left in x after the quarter turn.
  const double dx = lines[0][1].x - lines[0][0].x, dy = lines[0][1].y - lines[0][0].y;
  EXPECT_NEAR(dx, 0, 1e-9);
  EXPECT_NEAR(dy, 4, 1e-9);
  // Relative to the plain line from (0,0): the insert sits at (100, 100).
  EXPECT_NEAR(lines[0][0].x - lines[1][0].x, 100, 1e-9);
  EXPECT_NEAR(lines[0][0].y - lines[1][0].y, 100, 1e-9);
}

// One entity drawn with its extrusion pointing down (230 = -1), placed
// against a plain world line from (0, 0) to (0, 1) drawn after it.
struct ExtrusionCase {
  const char* name;
  // Whole DXF text of the entity, including the downward normal.
  std::string entity;
  double x0, x1;  // the entity's world x range, relative to the world origin
};

class DxfExtrusion : public DxfImport, public ::testing::WithParamInterface<ExtrusionCase> {};

// For a normal of (0, 0, -1) the DXF axis rule gives an object x axis of (-1, 0, 0) and leaves y
// as it is, so x = 20 in object coordinates is x = -20 in the world. In a POLYLINE these codes
// must stand before the first VERTEX, as they belong to the header.
const std::string kDown = "210\n0\n220\n0\n230\n-1\n";

TEST_P(DxfExtrusion, ObjectCoordinatesAreMirroredAndWorldCoordinatesAreNot) {
  const ExtrusionCase& c = GetParam();
  const std::string block = "0\nBLOCK\n8\n0\n2\nTICK\n70\n0\n10\n0\n20\n0\n" + line(0, 0, 2, 0) + "0\nENDBLK\n8\n0\n";
  json v = importDrawing("dxf", dxf(c.entity + line(0, 0, 0, 1), 4, block));
  auto lines = bedLines(lastShape(v));
  // One line is the reference and at least one must come from the entity; otherwise the box below
  // would stay empty.
  ASSERT_GE(lines.size(), 2u);
  // The reference line is drawn last, so its first point is the world origin wherever the drawing
  // was placed.
  const orva::Point origin = lines.back()[0];
  Box b;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    for (auto p : lines[i]) b.add(p);
  EXPECT_NEAR(b.x0 - origin.x, c.x0, 1e-6) << c.name;
  EXPECT_NEAR(b.x1 - origin.x, c.x1, 1e-6) << c.name;
}

// Line, 3D polyline, ellipse and spline hold world coordinates and keep their range. The others
// are mirrored: the circle about x = 20 with radius 5 goes from 15..25 to -25..-15. The insert
// moves to -20 and its block is mirrored too, so the line of length 2 runs on to -22.
INSTANTIATE_TEST_SUITE_P(
    Entities, DxfExtrusion,
    ::testing::Values(
        ExtrusionCase{"line", line(20, 0, 30, 0, kDown), 20, 30},
        ExtrusionCase{"circle", "0\nCIRCLE\n8\n0\n10\n20\n20\n0\n40\n5\n" + kDown, -25, -15},
        ExtrusionCase{"arc", "0\nARC\n8\n0\n10\n20\n20\n0\n40\n5\n50\n0\n51\n90\n" + kDown, -25, -20},
        ExtrusionCase{"lwpolyline", "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n20\n20\n0\n10\n30\n20\n0\n" + kDown, -30,
                      -20},
        ExtrusionCase{"polyline",
                      "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n" + kDown +
                          "0\nVERTEX\n8\n0\n10\n20\n20\n0\n0\nVERTEX\n8\n0\n10\n30\n20\n0\n0\nSEQEND\n8\n0\n",
                      -30, -20},
        ExtrusionCase{"3d polyline",
                      "0\nPOLYLINE\n8\n0\n66\n1\n70\n8\n" + kDown +
                          "0\nVERTEX\n8\n0\n70\n32\n10\n20\n20\n0\n0\nVERTEX\n8\n0\n70\n32\n10\n30\n20\n0\n"
                          "0\nSEQEND\n8\n0\n",
                      20, 30},
        ExtrusionCase{"ellipse",
                      "0\nELLIPSE\n8\n0\n10\n20\n20\n0\n11\n5\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n" + kDown,
                      15, 25},
        ExtrusionCase{"spline",
                      "0\nSPLINE\n8\n0\n70\n8\n71\n2\n72\n6\n73\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
                      "10\n20\n20\n0\n10\n25\n20\n5\n10\n30\n20\n0\n" +
                          kDown,
                      20, 30},
        ExtrusionCase{"insert", "0\nINSERT\n8\n0\n2\nTICK\n10\n20\n20\n0\n" + kDown, -22, -20}),
    [](const auto& info) {
      // Test names can't hold spaces, so "3d polyline" becomes "3d_polyline".
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(DxfImport, APartialEllipseWithItsNormalDownRunsTheOtherWay) {
  // A quarter from the major axis end: towards +y seen from +z, towards −y
  // seen from below.
  json v = importDrawing(
      "dxf", dxf("0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n40\n0.5\n41\n0\n42\n1.5707963267948966\n" + kDown +
                 line(0, 0, 1, 0)));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  const orva::Point origin = lines[1][0];
  Box b = boxOf(lines[0]);
  // The half minor axis is 0.5 × 10 = 5. A reader that ignored the normal would give 0 to 5
  // instead.
  EXPECT_NEAR(b.y0 - origin.y, -5, 1e-6);
  EXPECT_NEAR(b.y1 - origin.y, 0, 1e-6);
}

TEST_F(DxfImport, ATiltedCircleIsSeenFromAboveAsAnEllipse) {
  // Its plane turned 45° about x: 20 wide, 20·cos 45° high.
  const double s = std::sqrt(0.5);
  std::ostringstream e;
  // Both parts of the normal are printed with the same rounding, so its length is slightly off but
  // the angle stays 45°.
  e << "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n10\n210\n0\n220\n" << s << "\n230\n" << s << "\n";
  json v = importDrawing("dxf", dxf(e.str()));
  Box b = boxOf(bedLines(lastShape(v))[0]);
  EXPECT_NEAR(b.x1 - b.x0, 20, 0.0101);
  EXPECT_NEAR(b.y1 - b.y0, 20 * s, 0.0101);
}

// Squaring 1e300 overflows a double, and a zero normal has no direction at all. Both circles must
// still arrive at full size.
TEST_F(DxfImport, ANormalOfAnyLengthIsOnlyADirection) {
  json v = importDrawing("dxf", dxf("0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n5\n210\n0\n220\n0\n230\n1e300\n"
                                    "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n5\n210\n0\n220\n0\n230\n0\n"));
  auto lines = bedLines(lastShape(v));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    Box b = boxOf(l);
    EXPECT_NEAR(b.x1 - b.x0, 10, 0.0101);
    EXPECT_NEAR(b.y1 - b.y0, 10, 0.0201);  // the chords may miss both the top and the bottom
  }
}

TEST_F(DxfImport, OnlyTheModelIsImportedNotThePaperLayouts) {
  const std::string blocks =
      "0\nBLOCK\n8\n0\n2\n*Paper_Space0\n70\n0\n10\n0\n20\n0\n" + line(0, 5, 9, 5) + "0\nENDBLK\n8\n0\n";
  json v = importDrawing(
      "dxf", dxf(line(0, 0, 2, 0) + line(0, 0, 50, 50, "67\n1\n") + "0\nINSERT\n8\n0\n2\n*Paper_Space0\n10\n0\n20\n0\n",
                 4, blocks));
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 1u);
  // A width of 2 shows that neither paper object came in: the line marked with code 67 would
  // stretch it to 50, the line in the layout's block to 9.
  EXPECT_NEAR(s["placement"]["width"].get<double>(), 2, 1e-9);
  const std::string notice = v["result"]["notice"];
  EXPECT_NE(notice.find("left out 1 object of a paper layout"), std::string::npos) << notice;
}

TEST_F(DxfImport, ReadingStopsAtTheEndMarker) {
  // The added text has no number where a group code is due, so reading on past the end marker
  // would meet a malformed pair.
  json v = importDrawing("dxf", dxf(line(0, 0, 2, 0)) + "This text came after the file.\nnot a group code\n");
  EXPECT_EQ(lastShape(v)["lines"].size(), 1u);
}

TEST_F(DxfImport, LinesOfNoLengthAndPointsAreCountedInTheNotice) {
  json v = importDrawing(
      "dxf", dxf(line(0, 0, 2, 0) + line(1, 1, 1, 1) + line(3, 3, 3, 3) + "0\nPOINT\n8\n0\n10\n4\n20\n4\n"));
  EXPECT_EQ(lastShape(v)["lines"].size(), 1u);
  const std::string notice = v["result"]["notice"];
  EXPECT_NE(notice.find("left out 2 lines of no length and 1 point"), std::string::npos) << notice;
}

TEST_F(DxfImport, ColoursByIndexTrueColourAndLayer) {
  // Layer CUT has colour index 5. The third line below is written out by hand because line() fixes
  // the layer to 0, and it carries no colour of its own.
  const std::string layers = "0\nLAYER\n2\nCUT\n70\n0\n62\n5\n";
  json v = importDrawing("dxf", dxf(line(0, 0, 1, 0, "62\n1\n") + line(0, 1, 1, 1, "420\n65280\n") +
                                        "0\nLINE\n8\nCUT\n10\n0\n20\n2\n11\n1\n21\n2\n" + line(0, 3, 1, 3, "62\n30\n") +
                                        line(0, 4, 1, 4, "62\n7\n"),
                                    4, "", layers));
  const json& c = lastShape(v)["colours"];
  ASSERT_EQ(c.size(), 5u) << c.dump();
  EXPECT_EQ(c[0]["hex"], "#FF0000");
  EXPECT_EQ(c[0]["name"], "Red");
  // 65280 is 0x00FF00, read as red, green and blue bytes.
  EXPECT_EQ(c[1]["hex"], "#00FF00");
  EXPECT_EQ(c[2]["hex"], "#0000FF");  // by layer CUT
  EXPECT_EQ(c[3]["hex"], "#FF7F00");  // index 30: orange
  EXPECT_EQ(c[4]["hex"], "#000000");  // index 7 burns as black on a light bed
}

TEST_F(DxfImport, TextHatchesAndDimensionsAreNamedAsLeftOut) {
  json v =
      importDrawing("dxf", dxf(line(0, 0, 1, 0) + "0\nTEXT\n8\n0\n1\nHello\n0\nHATCH\n8\n0\n0\nDIMENSION\n8\n0\n"));
  // These kinds are reported under "problem", whereas points and lines of no length appear under
  // "notice".
  const std::string problem = v["result"]["problem"];
  EXPECT_NE(problem.find("1 text"), std::string::npos) << problem;
  EXPECT_NE(problem.find("1 hatch fill"), std::string::npos) << problem;
  EXPECT_NE(problem.find("1 dimension"), std::string::npos) << problem;
}

TEST_F(DxfImport, BrokenFilesAreRefusedWithASentence) {
  EXPECT_EQ(importError("dxf", "this is not a dxf\nat all\n"),
            "This DXF file can't be read: it is damaged or not a text DXF.");
  // Code 999 is a well-formed comment pair, so this text parses but holds no drawing, and gets a
  // different sentence from the one above.
  EXPECT_EQ(importError("dxf", "999\ncomment\n"), "This file is not a DXF drawing.");
  // The length is passed because the marker ends in a zero byte, which would otherwise end the
  // string early: 18 letters and spaces, then four control bytes.
  EXPECT_NE(importError("dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)).find("binary DXF"), std::string::npos);
  EXPECT_NE(importError("dxf", dxf("0\nTEXT\n8\n0\n1\nonly words\n")).find("no lines or shapes"), std::string::npos);
  // Cut off in the middle of an entity: what is whole still comes in.
  std::string whole = dxf(line(0, 0, 5, 0) + line(0, 1, 5, 1));
  // The cut falls 12 characters into the second LINE, after its layer and the first digit of code
  // 10, so only the first line is complete.
  json v = importDrawing("dxf", whole.substr(0, whole.find("0\nLINE", whole.find("0\nLINE") + 1) + 12));
  EXPECT_GE(lastShape(v)["lines"].size(), 1u);
}

TEST_F(DxfImport, BlocksInsertingThemselvesEndInsteadOfLooping) {
  const std::string blocks =
      "0\nBLOCK\n2\nA\n10\n0\n20\n0\n" + line(0, 0, 1, 0) + "0\nINSERT\n2\nA\n10\n1\n20\n0\n0\nENDBLK\n";
  json v = importDrawing("dxf", dxf("0\nINSERT\n2\nA\n10\n0\n20\n0\n", 4, blocks));
  // Block A inserts itself one unit further along, so the number of copies depends on how deep the
  // reader follows. The test asks only that it returns with at least one line.
  EXPECT_GE(lastShape(v)["lines"].size(), 1u);
}

}  // namespace
