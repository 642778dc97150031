// Pictures: "addImage" in every format, "imageData", "tone", "trace" and
// "photoPrep".
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/import_helpers.h"
#include "fixtures/picture_files.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Runs picture files made in memory through the engine's commands and checks the design, the
// stored file, and the traced or burned result. Tests draw a small Grey raster, encode it with
// helpers such as pngOf, send it with addImage and name the picture in later commands by the id
// from the reply. A raster's first row is its top, while bed and outline coordinates run upward in
// millimetres. Pictures come in at 0.1 mm per pixel, centred on a 400 mm bed, which fixes the
// expected numbers. Layer settings are changed by fetching the design, editing its JSON and
// sending it back with replaceDesign.
class Pictures : public EngineTest {};

// 100 × 100: white, a black square 20..80 with a white hole 40..60.
Grey squareWithHole() {
  Grey g(100, 100);
  g.box(20, 20, 80, 80, 0);
  // Boxes paint over what is there, so the hole has to come after the square. The far edges are
  // not included, which makes the square 60 pixels wide and the hole 20.
  g.box(40, 40, 60, 60, 255);
  return g;
}

// "make" is a plain function pointer, so every encoder in the table must take a Grey and return
// the file's bytes. "format" is the name that the design has to report afterwards.
struct FormatCase {
  const char* name;
  std::string (*make)(const Grey&);
  std::string format;
};

// Has the signature that the table needs but ignores the raster and returns a fixed file of one
// pixel. That is why the test below expects other sizes for GIF.
std::string gifAnyway(const Grey&) { return tinyGif(); }

class PictureFormats : public Pictures, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PictureFormats, AddImageKeepsTheOriginalFileAndItsPixelSize) {
  const FormatCase c = GetParam();
  Grey g(40, 30, 128);
  const std::string file = c.make(g);
  json v = addImage(file, "Photo");
  const json& s = lastShape(v);
  EXPECT_EQ(s["kind"], "image");
  EXPECT_EQ(s["name"], "Photo");
  const bool gif = c.format == "gif";
  // A tenth of a millimetre per pixel, centred on the 400 mm bed.
  EXPECT_NEAR(s["localSize"][0].get<double>(), gif ? 0.1 : 4.0, 1e-9);
  // The corner is half of what the picture leaves free: (400 − 4) / 2 = 198 for 40 pixels, and
  // (400 − 0.1) / 2 = 199.95 for the single pixel.
  EXPECT_NEAR(s["placement"]["x"].get<double>(), gif ? 199.95 : 198, 1e-9);
  EXPECT_EQ(s["tone"], json({{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}));
  // It goes on an image layer, made for it.
  const json* layer = layerById(v, s["layer"]);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ((*layer)["mode"], "image");
  // The bytes must be the same as those sent, so a picture is stored as it came and not encoded
  // again.
  EXPECT_EQ(orva::base64Decode(ok({{"cmd", "imageData"}, {"id", s["id"]}}).get<std::string>()), file);
  json design = ok({{"cmd", "design"}});
  EXPECT_EQ(design["shapes"][0]["picture"]["format"], c.format);
  EXPECT_EQ(design["shapes"][0]["picture"]["pixelWidth"], gif ? 1 : 40);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormats,
                         ::testing::Values(FormatCase{"png", pngOf, "png"}, FormatCase{"bmp", bmpOf, "bmp"},
                                           FormatCase{"jpeg", jpegOf, "jpeg"}, FormatCase{"tiff", tiffOf, "tiff"},
                                           FormatCase{"gif", gifAnyway, "gif"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pictures, ASecondPictureUsesTheSameImageLayerAndBigPicturesFitTheBed) {
  json v1 = addImage(pngOf(Grey(10, 10)));
  json v2 = addImage(pngOf(Grey(8000, 2000)));
  EXPECT_EQ(lastShape(v1)["layer"], lastShape(v2)["layer"]);
  // One layer is there from the start and the first picture adds an image layer; the second
  // picture must not add a third.
  EXPECT_EQ(v2["layers"].size(), 2u);
  const json& p = lastShape(v2)["placement"];
  EXPECT_NEAR(p["width"].get<double>(), 400, 1e-9);  // 800 mm shrunk to the bed
  // The height shrinks by the same half as the width, from 200 mm to 100, so the proportions stay.
  EXPECT_NEAR(p["height"].get<double>(), 100, 1e-9);
}

TEST_F(Pictures, OversizedBrokenAndUnknownPicturesAreRefused) {
  const json before = ok({{"cmd", "design"}});
  auto err = [](const std::string& bytes) {
    return error({{"cmd", "addImage"}, {"data", data(bytes)}, {"name", "x"}});
  };
  // 20000 × 10001 is 200.02 million pixels, just over the limit. The file holds only a header, so
  // getting this message and not the one about damage shows that the size is checked before the
  // pixels are decoded.
  EXPECT_EQ(err(pngHeaderOnly(20000, 10001)),
            "This picture has more than 200 megapixels, which is more than Orva can take.");
  const std::string png = pngOf(squareWithHole());
  EXPECT_EQ(err(png.substr(0, png.size() / 2)), "This picture can't be read: the file is damaged or not a picture.");
  // The same kind of file with a harmless size counts as damaged, which confirms that the first
  // one was refused for its size alone.
  EXPECT_EQ(err(pngHeaderOnly(100, 100)), "This picture can't be read: the file is damaged or not a picture.");
  EXPECT_EQ(err("plain words"),
            "This file is not a picture Orva can read; it reads PNG, JPEG, GIF, TIFF, WebP and BMP.");
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

// 32 × 16 as stored, dark in its top-left quarter; where that quarter is
// seen after each way the camera can have been held.
struct OrientationCase {
  // The EXIF value, 1 to 8. Values 5 to 8 include a quarter turn, so in those rows the seen width
  // and height are swapped.
  int orientation;
  int width, height;  // as seen
  bool darkRight, darkBottom;
};

class JpegOrientation : public Pictures, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(JpegOrientation, APhotoComesInTheWayTheCameraSawIt) {
  const OrientationCase c = GetParam();
  // The sides differ and only one quarter is dark, so each turn or mirroring gives its own mix of
  // size and dark corner.
  Grey g(32, 16);
  g.box(0, 0, 16, 8, 0);
  json v = addImage(withOrientation(jpegOf(g), c.orientation));
  const json& s = lastShape(v);
  EXPECT_NEAR(s["localSize"][0].get<double>(), c.width * 0.1, 1e-9);
  EXPECT_NEAR(s["localSize"][1].get<double>(), c.height * 0.1, 1e-9);
  json design = ok({{"cmd", "design"}});
  EXPECT_EQ(design["shapes"][0]["picture"]["pixelWidth"], c.width);
  EXPECT_EQ(design["shapes"][0]["picture"]["pixelHeight"], c.height);
  // The stored file itself is upright, for every program that shows it.
  DecodedGrey seen = decodeGrey(orva::base64Decode(ok({{"cmd", "imageData"}, {"id", s["id"]}}).get<std::string>()));
  ASSERT_EQ(seen.width, c.width);
  ASSERT_EQ(seen.height, c.height);
  // The pixels lie row by row, so the index is y · width + x.
  auto at = [&](int x, int y) { return seen.px[size_t(y) * size_t(seen.width) + size_t(x)]; };
  // The samples lie two pixels in from a corner. That is well inside the dark quarter and away
  // from its edges, where JPEG blurs black into white.
  const int dx = c.darkRight ? c.width - 3 : 2, dy = c.darkBottom ? c.height - 3 : 2;
  const int lx = c.darkRight ? 2 : c.width - 3, ly = c.darkBottom ? 2 : c.height - 3;
  // JPEG loses detail, so black and white are checked with a margin and not as 0 and 255.
  EXPECT_LT(at(dx, dy), 40) << c.orientation;
  EXPECT_GT(at(lx, ly), 215) << c.orientation;
}

// Value 6 needs a quarter turn clockwise to be upright: the stored 32 × 16 becomes 16 × 32, and
// the dark top-left quarter moves to the top right. Value 5 also swaps the sides but mirrors about
// the diagonal, so the quarter stays at the top left.
INSTANTIATE_TEST_SUITE_P(
    AllEight, JpegOrientation,
    ::testing::Values(OrientationCase{1, 32, 16, false, false}, OrientationCase{2, 32, 16, true, false},
                      OrientationCase{3, 32, 16, true, true}, OrientationCase{4, 32, 16, false, true},
                      OrientationCase{5, 16, 32, false, false}, OrientationCase{6, 16, 32, true, false},
                      OrientationCase{7, 16, 32, true, true}, OrientationCase{8, 16, 32, false, true}),
    [](const auto& info) { return "orientation" + std::to_string(info.param.orientation); });

TEST_F(Pictures, ACmykPhotoIsTurnedWithItsInksRead) {
  struct Case {
    // The inks are stored turned round: 255 is no ink and 0 is full ink. Reading them the plain
    // way would swap the two results.
    uint8_t cmyk[4];
    int grey;
  };
  // No ink anywhere is white; full black ink is black.
  for (const Case& c : {Case{{255, 255, 255, 255}, 255}, Case{{255, 255, 255, 0}, 0}}) {
    // Orientation 6 makes the engine turn the picture, so the inks have to survive decoding and
    // writing again. The stored 16 × 8 must come out as 8 × 16.
    json v = addImage(withOrientation(cmykJpegOf(16, 8, c.cmyk), 6));
    const json& s = lastShape(v);
    DecodedGrey seen = decodeGrey(orva::base64Decode(ok({{"cmd", "imageData"}, {"id", s["id"]}}).get<std::string>()));
    ASSERT_EQ(seen.width, 8);
    ASSERT_EQ(seen.height, 16);
    // Row 8, column 4 is about the middle of the turned picture. The margin of 8 allows for the
    // loss in JPEG.
    EXPECT_NEAR(seen.px[size_t(8) * 8 + 4], c.grey, 8);
  }
}

TEST_F(Pictures, ATruncatedOrDamagedJpegIsRefusedLikeAPng) {
  Grey g(64, 64);
  g.box(10, 10, 50, 50, 0);
  const std::string jpeg = jpegOf(g);
  std::string damaged = jpeg;
  // A marker in the middle of the picture data.
  damaged[damaged.size() * 3 / 4] = char(0xFF);
  // Together with the 0xFF before it, this byte forms a start-of-frame marker. Within picture data
  // 0xFF may be followed by a stuffed zero or a restart marker, so a frame start cannot stand
  // there.
  damaged[damaged.size() * 3 / 4 + 1] = char(0xC0);
  const json before = ok({{"cmd", "design"}});
  auto err = [](const std::string& bytes) {
    return error({{"cmd", "addImage"}, {"data", data(bytes)}, {"name", "x"}});
  };
  // JPEG decoders can often fill in the rest of a cut-off picture, so refusing this takes more
  // than a decode that runs to its end.
  EXPECT_EQ(err(jpeg.substr(0, jpeg.size() * 2 / 3)),
            "This picture can't be read: the file is damaged or not a picture.");
  EXPECT_EQ(err(damaged), "This picture can't be read: the file is damaged or not a picture.");
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

TEST_F(Pictures, AnSvgChosenAsAPictureIsRendered) {
  json v = addImage(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">
      <rect x="0" y="0" width="10" height="10" fill="black"/></svg>)");
  const json& s = lastShape(v);
  EXPECT_EQ(s["kind"], "image");
  EXPECT_NEAR(s["localSize"][0].get<double>(), 20, 1e-9);
  DecodedGrey g = decodeGrey(orva::base64Decode(ok({{"cmd", "imageData"}, {"id", s["id"]}}).get<std::string>()));
  // The SVG's own 20 mm sets the size, and at 0.1 mm per pixel that makes 200 pixels.
  ASSERT_EQ(g.width, 200);
  // Row 50 is halfway down, and column 20 is x 2 mm, inside the rect. Column 180 is x 18 mm, where
  // the SVG paints nothing, so bare areas have to come out white.
  EXPECT_LT(g.px[size_t(50) * 200 + 20], 20);    // inside the black half
  EXPECT_GT(g.px[size_t(50) * 200 + 180], 235);  // the white half
}

TEST_F(Pictures, ImageDataOfAShapeThatIsNoPictureIsRefused) {
  json v = importDrawing("svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm'><line x1='0' y1='0' "
                         "x2='5' y2='5' stroke='red'/></svg>");
  EXPECT_NE(error({{"cmd", "imageData"}, {"id", lastShape(v)["id"]}}).find("is not a picture"), std::string::npos);
  // An unknown id and a shape of the wrong kind get different messages, so the lookup has to come
  // before the check of the kind.
  EXPECT_NE(error({{"cmd", "imageData"}, {"id", "nope"}}).find("There is no shape"), std::string::npos);
}

TEST_F(Pictures, ToneKeepsTheRevisionAndLiveChangesFormOneUndoStep) {
  json v = addImage(pngOf(Grey(10, 10)));
  const std::string id = lastShape(v)["id"], rev = lastShape(v)["rev"];
  // Live changes between beginChange and endChange are gathered into one step. The undo below must
  // therefore return to the untouched tone and not stop at the brightness of 0.1 set first.
  ok({{"cmd", "beginChange"}});
  ok({{"cmd", "tone"}, {"tone", {{"brightness", 0.1}, {"contrast", 0}, {"gamma", 1}}}, {"live", true}});
  v = ok({{"cmd", "tone"}, {"tone", {{"brightness", 0.25}, {"contrast", -0.5}, {"gamma", 1.5}}}, {"live", true}});
  ok({{"cmd", "endChange"}});
  // The revision belongs to the picture's content, and a change of tone leaves that alone. Compare
  // photoPrep, which replaces the picture and gives it a new revision.
  EXPECT_EQ(lastShape(v)["rev"], rev);
  EXPECT_EQ(lastShape(v)["tone"], json({{"brightness", 0.25}, {"contrast", -0.5}, {"gamma", 1.5}}));
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(lastShape(v)["tone"], json({{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}));
  // Named by id, without a selection.
  json design = ok({{"cmd", "design"}});
  // With the selection emptied, the command can find the picture only by the id it is given. The
  // brightness of 1.5 also shows that values above 1 are accepted.
  design["selection"] = json::array();
  ok({{"cmd", "replaceDesign"}, {"data", data(design.dump())}});
  v = ok({{"cmd", "tone"}, {"id", id}, {"tone", {{"brightness", 1.5}, {"contrast", 0}, {"gamma", 1}}}});
  EXPECT_EQ(lastShape(v)["tone"]["brightness"], 1.5);
}

TEST_F(Pictures, ToneWithoutAPictureOrWithABadGammaIsRefused) {
  EXPECT_EQ(error({{"cmd", "tone"}, {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}}),
            "Select a picture to change its tone.");
  addImage(pngOf(Grey(10, 10)));
  // No id is sent, so this relies on addImage leaving the new picture selected; otherwise the
  // message about selecting a picture would come first.
  EXPECT_EQ(error({{"cmd", "tone"}, {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 0}}}}),
            "The gamma must be above zero.");
  EXPECT_NE(error({{"cmd", "tone"}, {"tone", {{"brightness", "x"}}}}), "");
}

// No "add" is sent, so the reply carries the bare outlines under "lines", in the picture's own
// frame. The threshold is a share of full white: 0.5 lies between grey 127 and 128.
json traceOf(const std::string& id, double threshold = 0.5, bool invert = false, double minimumArea = 4) {
  return ok({{"cmd", "trace"},
             {"id", id},
             {"threshold", threshold},
             {"invert", invert},
             {"smoothing", 0.75},
             {"minimumArea", minimumArea}});
}

Box outlineBox(const json& outline) {
  Box b;
  // An outline is a flat list of x, y pairs. Testing i + 1 keeps the loop from reading past the
  // end and from wrapping round on an empty list.
  for (size_t i = 0; i + 1 < outline.size(); i += 2) b.add({outline[i].get<double>(), outline[i + 1].get<double>()});
  return b;
}

TEST_F(Pictures, TracedSquareWithAHoleGivesTwoOutlinesInThePicturesFrame) {
  json v = addImage(pngOf(squareWithHole()));
  const std::string id = lastShape(v)["id"];
  json lines = traceOf(id)["lines"];
  // The hole is an outline of its own and not a part of the square's.
  ASSERT_EQ(lines.size(), 2u);
  // The picture's frame is 10 × 10 mm, y up: the square spans 2..8 mm, the
  // hole 4..6 mm.
  std::vector<Box> boxes{outlineBox(lines[0]), outlineBox(lines[1])};
  // Sorted from wide to narrow, so the checks do not depend on the order in which the tracer finds
  // the outlines.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x1 - a.x0 > b.x1 - b.x0; });
  // Pixel 20 is 2 mm at 0.1 mm per pixel. The margin of 0.02 mm is a fifth of a pixel, so the edge
  // must run between the pixels and not through their centres.
  EXPECT_NEAR(boxes[0].x0, 2, 0.02);
  EXPECT_NEAR(boxes[0].x1, 8, 0.02);
  EXPECT_NEAR(boxes[0].y0, 2, 0.02);
  EXPECT_NEAR(boxes[0].y1, 8, 0.02);
  EXPECT_NEAR(boxes[1].x0, 4, 0.02);
  EXPECT_NEAR(boxes[1].y1, 6, 0.02);
  // Tracing the light parts instead: the outer white field and the hole's
  // white square make the outlines, with the black ring as the gap.
  json light = traceOf(id, 0.5, true)["lines"];
  // The white field gives two outlines, its outer border and the inner one around the black
  // square; the white hole gives the third.
  ASSERT_EQ(light.size(), 3u);
}

TEST_F(Pictures, ThresholdToneAndMinimumAreaDecideWhatIsTraced) {
  Grey g(60, 60);
  g.box(10, 10, 30, 30, 100);  // mid grey square
  g.box(50, 50, 51, 51, 0);    // a one-pixel speck
  json v = addImage(pngOf(g));
  const std::string id = lastShape(v)["id"];
  // Grey 100 is 100 / 255 ≈ 0.39 of white, below the threshold of 0.5, so the square counts as
  // dark along with the black speck.
  EXPECT_EQ(traceOf(id, 0.5, false, 0)["lines"].size(), 2u);
  EXPECT_EQ(traceOf(id, 0.5, false, 4)["lines"].size(), 1u);  // the speck is dropped
  // The speck is still darker than 0.3, but the minimum area drops it, so nothing is left.
  EXPECT_EQ(traceOf(id, 0.3, false, 4)["lines"].size(), 0u);  // grey 100 is lighter than 0.3
  // The picture's tone applies first: bright enough, the grey square vanishes.
  ok({{"cmd", "tone"}, {"id", id}, {"tone", {{"brightness", 0.5}, {"contrast", 0}, {"gamma", 1}}}});
  // A brightness of 0.5 lifts the square above the threshold. The speck is again kept out by the
  // minimum area, so the empty result speaks for the square alone.
  EXPECT_EQ(traceOf(id, 0.5, false, 4)["lines"].size(), 0u);
}

TEST_F(Pictures, AddedOutlinesLieOverThePictureOnTheCurrentLineLayer) {
  json v = addImage(pngOf(squareWithHole()));
  // A copy and not a reference, because v is assigned again below and a reference into it would no
  // longer be valid.
  const json picture = lastShape(v);
  // The picture's own layer is now current; outlines go on the line layer.
  EXPECT_EQ(v["currentLayer"], picture["layer"]);
  std::string lineLayer;
  // Takes the first line layer in the design's order, which is where the outlines are expected to
  // go.
  for (const auto& l : v["layers"])
    if (l["mode"] == "line" && lineLayer.empty()) lineLayer = l["id"];
  v = ok({{"cmd", "trace"},
          {"id", picture["id"]},
          {"threshold", 0.5},
          {"invert", false},
          {"smoothing", 0.75},
          {"minimumArea", 4},
          {"add", true}});
  ASSERT_EQ(v["shapes"].size(), 2u);
  // The outlines come after the picture in the list of shapes, so they lie above it.
  const json& outlines = v["shapes"][1];
  EXPECT_EQ(outlines["kind"], "path");
  EXPECT_EQ(outlines["lines"].size(), 2u);
  for (const auto& l : outlines["lines"]) {
    EXPECT_EQ(l["layer"], lineLayer);
    EXPECT_TRUE(l["closed"].get<bool>());
  }
  EXPECT_EQ(v["selection"], json::array({outlines["id"]}));
  // The picture (10 × 10 mm) is centred on the bed: its square spans
  // 197..203 mm on both axes.
  Box b = boxOfAll(bedLines(outlines));
  // The picture's lower-left corner is at 200 − 5 = 195, and the square starts 2 mm in from it.
  EXPECT_NEAR(b.x0, 197, 0.02);
  EXPECT_NEAR(b.x1, 203, 0.02);
  EXPECT_NEAR(b.y0, 197, 0.02);
  EXPECT_NEAR(b.y1, 203, 0.02);
}

TEST_F(Pictures, AddedOutlinesFollowAPictureThatWasTurned) {
  // A picture of 20 × 10 mm with one black half has no symmetry that could hide a turn about the
  // wrong point or in the wrong direction.
  Grey g(200, 100);
  g.box(0, 0, 100, 100, 0);  // the left half is black
  json v = addImage(pngOf(g));
  json pic = lastShape(v);
  json placement = pic["placement"];
  placement["rotation"] = 90;
  // Turn the picture through the design file, the way any edit would.
  json design = ok({{"cmd", "design"}});
  design["shapes"][0]["placement"] = placement;
  ok({{"cmd", "replaceDesign"}, {"data", data(design.dump())}});
  // Invert, smoothing and minimum area are left out here, so the command has to fill in its own
  // values.
  v = ok({{"cmd", "trace"}, {"id", pic["id"]}, {"threshold", 0.5}, {"add", true}});
  // A quarter turn counter-clockwise about the centre (200, 200) puts the
  // left half (x 190..200, y 195..205) at x 195..205, y 190..200.
  Box b = boxOfAll(bedLines(v["shapes"][1]));
  // A quarter turn counter-clockwise takes an offset (dx, dy) from the centre to (−dy, dx). The
  // black half has dx −10..0 and dy −5..5, which become −5..5 and −10..0.
  EXPECT_NEAR(b.x0, 195, 0.02);
  EXPECT_NEAR(b.x1, 205, 0.02);
  EXPECT_NEAR(b.y0, 190, 0.02);
  EXPECT_NEAR(b.y1, 200, 0.02);
}

TEST_F(Pictures, TracingAWhitePictureAddsNothingAndSaysWhy) {
  json v = addImage(pngOf(Grey(20, 20)));
  // Adding nothing is an error and leaves no empty shape behind, whereas a trace without "add"
  // answers with an empty list.
  EXPECT_EQ(error({{"cmd", "trace"}, {"id", lastShape(v)["id"]}, {"add", true}}),
            "Nothing to add: no part of the picture is darker than the threshold.");
  EXPECT_EQ(ok({{"cmd", "design"}})["shapes"].size(), 1u);
}

TEST_F(Pictures, PhotoPrepPreviewIsAPngAndApplyReplacesThePictureWithANewRevision) {
  Grey g(64, 48);
  // A ramp from 0 to 63 · 4 = 252, which just fits into a byte. A wider picture with the same step
  // would wrap round to black.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) g.at(x, y) = uint8_t(x * 4);
  g.box(20, 10, 40, 30, 0);
  json v = addImage(pngOf(g));
  const json before = lastShape(v);
  for (const char* style : {"photo", "sketch", "lineArt"}) {
    // With "preview" the reply holds the finished PNG and the design stays as it was. The undo at
    // the end depends on that: had a preview changed the picture, one step back would not reach
    // the first revision.
    json p = ok({{"cmd", "photoPrep"}, {"id", before["id"]}, {"style", style}, {"detail", 0.5}, {"preview", true}});
    DecodedGrey d = decodeGrey(orva::base64Decode(p["png"].get<std::string>()));
    EXPECT_EQ(d.width, 64) << style;
    EXPECT_EQ(d.height, 48) << style;
  }
  v = ok({{"cmd", "photoPrep"}, {"id", before["id"]}, {"style", "lineArt"}, {"detail", 0.5}});
  const json after = lastShape(v);
  EXPECT_NE(after["rev"], before["rev"]);
  EXPECT_EQ(after["id"], before["id"]);
  // The new picture has the same number of pixels, so it takes the old one's place without being
  // moved or resized.
  EXPECT_EQ(after["placement"], before["placement"]);
  DecodedGrey d = decodeGrey(orva::base64Decode(ok({{"cmd", "imageData"}, {"id", after["id"]}}).get<std::string>()));
  ASSERT_EQ(d.width, 64);
  // Line art is black on white only.
  for (uint8_t px : d.px) EXPECT_TRUE(px == 0 || px == 255);
  EXPECT_EQ(ok({{"cmd", "design"}})["shapes"][0]["picture"]["format"], "png");
  // The undo has to bring back the old picture together with its old revision, since the two must
  // go on matching.
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(lastShape(v)["rev"], before["rev"]);
}

TEST_F(Pictures, PhotoPrepRefusesAnUnknownStyle) {
  json v = addImage(pngOf(Grey(8, 8)));
  EXPECT_EQ(error({{"cmd", "photoPrep"}, {"id", lastShape(v)["id"]}, {"style", "oil"}, {"detail", 0.5}}),
            "Orva doesn't know the style \"oil\"; choose photo, sketch or lineArt.");
}

// The alpha channel of a burn preview: how strongly each dot burns.
std::vector<int> previewAlpha(const json& preview) {
  const std::string rgba = orva::base64Decode(preview["rgba"].get<std::string>());
  std::vector<int> a;
  // Each dot has four bytes, red, green, blue and alpha, so the alpha values start at index 3. The
  // cast matters because char may be signed, and 255 would then be read as −1.
  for (size_t i = 3; i < rgba.size(); i += 4) a.push_back(static_cast<unsigned char>(rgba[i]));
  return a;
}

// Changes the picture's layer through the design file, as any editor would.
void setImageLayer(const std::string& dither, bool invert) {
  // Needs a picture to have been added first: without an image layer the loop changes nothing, and
  // the design goes back as it came. Every image layer gets the same values.
  json design = ok({{"cmd", "design"}});
  for (auto& l : design["layers"])
    if (l["mode"] == "image") {
      l["dither"] = dither;
      l["invert"] = invert;
    }
  ok({{"cmd", "replaceDesign"}, {"data", data(design.dump())}});
}

TEST_F(Pictures, BurnPreviewShowsTheDotsTheLayerBurns) {
  Grey g(4, 2);
  g.box(0, 0, 2, 2, 0);  // left half black
  json v = addImage(pngOf(g));
  const std::string id = lastShape(v)["id"];
  setImageLayer("threshold", false);
  json p = ok({{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}});
  // The picture has fewer dots than maxSide allows, and the preview must not be enlarged to reach
  // it.
  ASSERT_EQ(p["width"], 4);  // 0.4 mm at the 0.1 mm interval
  ASSERT_EQ(p["height"], 2);
  // The dots come row by row: two that burn fully and two that don't, for each of the two rows.
  // Inverting the layer below must swap them exactly.
  EXPECT_EQ(previewAlpha(p), (std::vector<int>{255, 255, 0, 0, 255, 255, 0, 0}));
  setImageLayer("threshold", true);
  EXPECT_EQ(previewAlpha(ok({{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}})),
            (std::vector<int>{0, 0, 255, 255, 0, 0, 255, 255}));
  // The tone applies before the dither: full brightness burns nothing.
  setImageLayer("threshold", false);
  ok({{"cmd", "tone"}, {"id", id}, {"tone", {{"brightness", 1}, {"contrast", 0}, {"gamma", 1}}}});
  EXPECT_EQ(previewAlpha(ok({{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}})), std::vector<int>(8, 0));
}

TEST_F(Pictures, BurnPreviewOfMidGreyBurnsAboutHalfItsDotsWithEachErrorDither) {
  json v = addImage(pngOf(Grey(40, 40, 128)));
  const std::string id = lastShape(v)["id"];
  for (const char* d : {"floydSteinberg", "atkinson", "jarvis", "stucki", "ordered"}) {
    setImageLayer(d, false);
    auto a = previewAlpha(ok({{"cmd", "burnPreviewImage"}, {"id", id}, {"maxSide", 500}}));
    ASSERT_EQ(a.size(), 1600u);
    const long burned = std::count(a.begin(), a.end(), 255);
    // A dither may only burn a dot fully or not at all, so these two values together must account
    // for all 40 × 40 dots.
    EXPECT_EQ(burned + std::count(a.begin(), a.end(), 0), 1600) << d;  // only whole dots
    // Grey 128 is about half of white, so about 800 of the 1600 dots should burn. The margin of
    // 160 dots leaves room for the different patterns and for what happens at the edges.
    EXPECT_NEAR(double(burned) / 1600, 0.5, 0.1) << d;
  }
}

TEST_F(Pictures, BurnPreviewKeepsToMaxSide) {
  json v = addImage(pngOf(Grey(300, 150, 0)));
  json p = ok({{"cmd", "burnPreviewImage"}, {"id", lastShape(v)["id"]}, {"maxSide", 100}});
  // 30 × 15 mm at the 0.1 mm interval would be 300 × 150 dots. The longer side is brought down to
  // 100 and the other follows by the same third.
  EXPECT_EQ(p["width"], 100);
  EXPECT_EQ(p["height"], 50);
  EXPECT_EQ(orva::base64Decode(p["rgba"].get<std::string>()).size(), 100u * 50u * 4u);
}

}  // namespace
