// PDF drawings through "importDrawing" and PDF pages as pictures.
#include <gtest/gtest.h>

#include "fixtures/import_helpers.h"
#include "fixtures/picture_files.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class PdfImport : public EngineTest {};

constexpr double kMmPerPt = 25.4 / 72;

TEST_F(PdfImport, StrokedAndFilledPathsComeInMillimetresWithTheirColours) {
  // A red stroked line 100 pt long, a blue filled square of 72 pt, and a
  // curve, on a page of 200 × 100 pt.
  const std::string page =
      "1 0 0 RG 10 10 m 110 10 l S\n"
      "0 0 1 rg 20 20 72 72 re f\n"
      "0 g 0 G 120 20 m 120 60 160 60 160 20 c S\n";
  json v = importDrawing("pdf", pdfOf({page}, 200, 100));
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 3u) << s.dump();
  const json& c = s["colours"];
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0]["hex"], "#FF0000");
  EXPECT_EQ(c[1]["hex"], "#0000FF");
  EXPECT_EQ(c[2]["hex"], "#000000");
  auto lines = bedLines(s);
  // Positions keep the page's own frame: lower-left corner at the bed's origin.
  EXPECT_NEAR(lines[0][0].x, 10 * kMmPerPt, 1e-6);
  EXPECT_NEAR(lines[0][0].y, 10 * kMmPerPt, 1e-6);
  EXPECT_NEAR(lines[0][1].x - lines[0][0].x, 100 * kMmPerPt, 1e-6);
  Box square = boxOf(lines[1]);
  EXPECT_NEAR(square.x1 - square.x0, 25.4, 1e-6);
  EXPECT_NEAR(square.y0, 20 * kMmPerPt, 1e-6);
  EXPECT_TRUE(s["lines"][1]["closed"].get<bool>());
  // The curve is flattened: many points, its top below the control points.
  EXPECT_GT(lines[2].size(), 10u);
  EXPECT_NEAR(boxOf(lines[2]).y1, (20 + 0.75 * 40) * kMmPerPt, 0.0101);
}

TEST_F(PdfImport, FillAndStrokeOfOnePathGivesOneOutline) {
  json v = importDrawing("pdf", pdfOf({"0 1 0 rg 1 0 0 RG 10 10 50 50 re B\n"}, 100, 100));
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 1u);
  EXPECT_EQ(s["colours"][0]["hex"], "#FF0000");  // the stroke decides
}

TEST_F(PdfImport, TextIsNamedAndFurtherPagesAreNoticed) {
  const std::string first = "0 G 10 10 m 50 10 l S BT /F1 12 Tf 10 50 Td (Hello) Tj ET\n";
  json v = importDrawing("pdf", pdfOf({first, "0 G 0 0 m 5 5 l S\n"}, 100, 100, true));
  EXPECT_EQ(lastShape(v)["lines"].size(), 1u);  // the first page only
  EXPECT_NE(v["result"]["problem"].get<std::string>().find("1 text"), std::string::npos);
  EXPECT_NE(v["result"]["notice"].get<std::string>().find("This PDF has 2 pages; Orva imported the first."),
            std::string::npos);
}

TEST_F(PdfImport, BrokenPdfsAreRefused) {
  EXPECT_EQ(importError("pdf", "hello"), "This file is not a PDF document.");
  EXPECT_NE(importError("pdf", "%PDF-1.4\ngarbage garbage\n%%EOF\n"), "");
  std::string good = pdfOf({"0 G 0 0 m 5 5 l S\n"}, 100, 100);
  EXPECT_NE(importError("pdf", good.substr(0, good.size() / 2)), "");
  EXPECT_NE(importError("pdf", pdfOf({"BT ET\n"}, 100, 100)).find("no lines or shapes"), std::string::npos);
}

TEST_F(PdfImport, TheCropBoxIsThePageAndWhatLiesOutsideItIsLeftOut) {
  // A 200 × 200 pt sheet trimmed to 100 × 50 pt from (50, 50): a line
  // through the whole sheet keeps its part inside, a square beyond the trim
  // goes, a filled square across the edge is cut along it.
  const std::string page =
      "0 G 0 75 m 200 75 l S\n"
      "0 g 160 160 20 20 re f\n"
      "1 0 0 rg 140 60 20 20 re f\n";
  json v = importDrawing("pdf", pdfOf({page}, 200, 200, false, "/CropBox [50 50 150 100]"));
  const json& s = lastShape(v);
  ASSERT_EQ(s["lines"].size(), 2u) << s.dump();
  auto lines = bedLines(s);
  // The crop box's corner is the origin.
  Box line = boxOf(lines[0]);
  EXPECT_NEAR(line.x0, 0, 1e-6);
  EXPECT_NEAR(line.x1, 100 * kMmPerPt, 1e-6);
  EXPECT_NEAR(line.y0, 25 * kMmPerPt, 1e-6);
  Box cut = boxOf(lines[1]);
  EXPECT_NEAR(cut.x0, 90 * kMmPerPt, 1e-6);
  EXPECT_NEAR(cut.x1, 100 * kMmPerPt, 1e-6);
  EXPECT_TRUE(s["lines"][1]["closed"].get<bool>());

  json pic = addImage(pdfOf({page}, 200, 200, false, "/CropBox [50 50 150 100]"));
  EXPECT_NEAR(lastShape(pic)["localSize"][0].get<double>(), 100 * kMmPerPt, 1e-6);
  EXPECT_NEAR(lastShape(pic)["localSize"][1].get<double>(), 50 * kMmPerPt, 1e-6);
}

TEST_F(PdfImport, APdfHoldingOnlyAPictureSaysSo) {
  const std::string page = "q 50 0 0 50 10 10 cm BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 00FF> EI Q\n";
  EXPECT_EQ(importError("pdf", pdfOf({page}, 100, 100)),
            "This drawing holds a picture and no lines. Add it with Image File… to engrave the picture.");
}

TEST_F(PdfImport, APdfChosenAsAPictureIsRenderedAtItsRealSize) {
  json v = addImage(pdfOf({"0 g 0 0 36 36 re f\n"}, 144, 72));
  const json& s = lastShape(v);
  EXPECT_EQ(s["kind"], "image");
  EXPECT_NEAR(s["localSize"][0].get<double>(), 144 * kMmPerPt, 1e-6);
  EXPECT_NEAR(s["localSize"][1].get<double>(), 72 * kMmPerPt, 1e-6);
  const std::string png = orva::base64Decode(ok({{"cmd", "imageData"}, {"id", s["id"]}}).get<std::string>());
  DecodedGrey g = decodeGrey(png);
  ASSERT_EQ(g.width, 600);  // 2 inches at 300 dpi
  ASSERT_EQ(g.height, 300);
  // The black square fills the lower-left quarter of the page's height.
  EXPECT_LT(g.px[size_t(g.height - 10) * g.width + 10], 30);
  EXPECT_GT(g.px[size_t(10) * g.width + 10], 225);
}

}  // namespace
