// The camera tools end to end through orva_call: the dots the engine asks
// the laser to burn are burned onto a bed that a made-up camera (tilted,
// off-centre, with barrel distortion) photographs, with the laser head
// parked in the picture; the engine then has to find the dots, solve the
// camera, flatten pictures onto the bed and find a board of plywood.
#include <gtest/gtest.h>

#include <memory>

#include "camera_scene.h"
#include "doc_fixture.h"
#include "engine_call.h"
#include "grbl/number_format.h"
#include "material_frame.h"

namespace orva::test {
namespace {

using nlohmann::json;

// Bed size in millimetres, shared by the scenes and most requests here. Bed y runs from the front
// to the back, so y near kH is the back edge, which is the top row of a flattened picture.
constexpr double kW = 400, kH = 300;
// A pale card: its channels average about 223, far above the 110 below which markIn starts to
// count a pixel as part of a mark.
const cv::Vec3b kCard(212, 224, 232);

// The "ok" value; a refusal fails the test with the engine's sentence (the
// request itself holds pictures too long to print).
json accepted(const json& request) {
  const json r = call(request);
  // Throwing, rather than an EXPECT, stops the caller at once, so no helper goes on to read fields
  // of a reply that isn't there. An "ok" that is null still counts as accepted; findMaterial
  // answers that way for an empty bed.
  if (!r.contains("ok")) throw std::runtime_error(request["cmd"].get<std::string>() + " refused: " + r.dump());
  return r["ok"];
}

// One complete line-up, made once and read by many tests. The picture lists go by the same index:
// 0 has the head parked at the back left, 1 at the back right, so before[i] and after[i] hide the
// same part of the card.
struct LineUpRun {
  TrueCamera camera;
  json grid, job;
  std::vector<std::string> before, after;
  json reply;  // of "calibrateCamera" with the before pictures
};

// Builds the line-up on first use, whichever test that is, and hands out the same object
// afterwards. Tests that need to change the model must take a copy, since an edit through this
// reference would reach the tests that follow.
LineUpRun& run() {
  // If a request in here is refused, the exception leaves the static unset, so the next test that
  // calls run() tries the whole line-up again instead of finding a half-built one.
  static std::unique_ptr<LineUpRun> r = [] {
    auto out = std::make_unique<LineUpRun>();
    out->camera.build();
    out->grid = accepted({{"cmd", "cameraGrid"}, {"width", kW}, {"height", kH}});
    out->job = accepted(
        {{"cmd", "cameraDotsJob"}, {"width", kW}, {"height", kH}, {"power", 25}, {"speed", 1500}, {"maxPower", 1000}});
    // Old marks on the card that are not dots: the before pictures show them.
    BedScene card(kW, kH, kCard);
    // Each entry is x, y and radius in mm. These discs are drawn before either set of pictures, so
    // they show in both; only the burned dots differ between before and after.
    for (auto [x, y, rad] : std::initializer_list<std::tuple<double, double, double>>{
             {60, 120, 1.8}, {152, 47, 1.2}, {318, 233, 2.2}, {255, 160, 1.5}})
      card.disc(x, y, rad, cv::Scalar(120, 130, 140));
    // The counter runs on through both loops, so the four pictures get the seeds 1 to 4 and no two
    // share one.
    uint64_t seed = 1;
    // The before pictures have to be taken ahead of card.burn below, because the scene keeps what
    // is burned onto it. Assigning boxes afresh each time leaves just one head in the picture.
    for (Point corner : {Point{0.5, kH - 0.5}, Point{kW - 0.5, kH - 0.5}}) {
      card.boxes = {headAt(corner.x, corner.y)};
      out->before.push_back(card.picture(out->camera, seed++));
    }
    // The scene burns the G-code the engine itself wrote, so the dots lie where the job puts them
    // and not where the test thinks they should. A job that strayed from the grid would show up as
    // a poor line-up.
    card.burn(out->job["text"].get<std::string>());
    for (Point corner : {Point{0.5, kH - 0.5}, Point{kW - 0.5, kH - 0.5}}) {
      card.boxes = {headAt(corner.x, corner.y)};
      out->after.push_back(card.picture(out->camera, seed++));
    }
    // The focus value plays no part in drawing the scene; it is sent so that a test can check that
    // it comes back in the model.
    out->reply = accepted({{"cmd", "calibrateCamera"},
                           {"width", kW},
                           {"height", kH},
                           {"after", out->after},
                           {"before", out->before},
                           {"focus", 37}});
    return out;
  }();
  return *r;
}

// Fills in this bed's size. The qualified name picks the shared four-argument helper in the
// enclosing namespace, not this shorthand.
double worstErrorMM(const json& model, const TrueCamera& cam) { return orva::test::worstErrorMM(model, cam, kW, kH); }

struct Flat {
  cv::Mat rgba;
  double scale;  // px per mm
};

// Turns a reply's Base64 RGBA into a matrix with memory of its own, so the result outlives the
// decoded string.
Flat flatOf(const json& reply) {
  const std::string bytes = base64Decode(reply["rgba"].get<std::string>());
  const int w = reply["width"], h = reply["height"];
  // This check does not stop the function, so the copy below takes the smaller of the two sizes: a
  // reply of the wrong length fails the test without reading or writing past either buffer.
  EXPECT_EQ(bytes.size(), size_t(w) * size_t(h) * 4);
  cv::Mat m(h, w, CV_8UC4);
  std::memcpy(m.data, bytes.data(), std::min(bytes.size(), m.total() * 4));
  // The scale comes from the width alone, which holds only if the picture spans the whole bed with
  // square pixels. For example, 800 pixels across 400 mm give 2 pixels per mm.
  return {m, w / kW};
}

// The middle of the dark mark near `near` in a flattened picture, in bed mm.
Point markIn(const Flat& f, Point near, double within = 12) {
  // Sums for a centre of gravity weighted by darkness, which places a mark to a fraction of a
  // pixel. If nothing dark is found the sums stay 0, the EXPECT below fails and the returned point
  // is not a number.
  double sx = 0, sy = 0, sw = 0;
  for (int v = 0; v < f.rgba.rows; ++v)
    for (int u = 0; u < f.rgba.cols; ++u) {
      // Takes the pixel's centre and turns the rows over, since row 0 is the back of the bed. At 2
      // pixels per mm, the pixel in row 0, column 0 lies at x = 0.25, y = 299.75.
      const Point p{(u + 0.5) / f.scale, kH - (v + 0.5) / f.scale};
      // The search area is a square reaching `within` to each side. It must be wide enough to hold
      // a mark that appears shifted, yet narrow enough to keep neighbouring marks out.
      if (std::abs(p.x - near.x) > within || std::abs(p.y - near.y) > within) continue;
      const cv::Vec4b c = f.rgba.at<cv::Vec4b>(v, u);
      // A pixel with a mean of 30 weighs 80, and one of 110 or lighter weighs nothing, so the pale
      // surroundings do not pull the centre towards the middle of the square.
      const double grey = (c[0] + c[1] + c[2]) / 3.0, weight = std::max(0.0, 110 - grey);
      // Pixels that are not fully opaque are left out. Black ones among them would otherwise carry
      // the greatest weight there is, 110, and drag the centre away.
      if (c[3] != 255) continue;
      sx += weight * p.x;
      sy += weight * p.y;
      sw += weight;
    }
  EXPECT_GT(sw, 0) << "no mark near " << near.x << ", " << near.y;
  return {sx / sw, sy / sw};
}

TEST(CameraGrid, SpreadsDotsEvenlyOverTheBedFromTheFrontLeft) {
  const json g = accepted({{"cmd", "cameraGrid"}, {"width", kW}, {"height", kH}});
  const int cols = g["columns"], rows = g["rows"];
  ASSERT_GE(cols, 3);
  ASSERT_GE(rows, 3);
  // An ASSERT, because the lines below index into the points. They count on row order: point 1 is
  // the next one along x, and point `cols` is the first of the second row.
  ASSERT_EQ(g["points"].size(), size_t(cols * rows));
  const auto first = g["points"][0].get<std::vector<double>>(), last = g["points"].back().get<std::vector<double>>();
  // First and last are opposite corners of the grid, so equal distances to opposite edges mean the
  // dots are centred on the bed in both directions.
  EXPECT_NEAR(first[0], kW - last[0], 1e-9);
  EXPECT_NEAR(first[1], kH - last[1], 1e-9);
  EXPECT_GT(first[0], 2 * g["markRadius"].get<double>());
  const auto second = g["points"][1].get<std::vector<double>>(),
             up = g["points"][size_t(cols)].get<std::vector<double>>();
  EXPECT_NEAR(second[0] - first[0], g["spacing"][0].get<double>(), 1e-9);
  EXPECT_NEAR(up[1] - first[1], g["spacing"][1].get<double>(), 1e-9);
}

TEST(CameraDotsJob, BurnsEachDotWithDynamicPowerAndComesHome) {
  const json job = accepted(
      {{"cmd", "cameraDotsJob"}, {"width", kW}, {"height", kH}, {"power", 25}, {"speed", 1500}, {"maxPower", 1000}});
  const json g = accepted({{"cmd", "cameraGrid"}, {"width", kW}, {"height", kH}});
  EXPECT_EQ(job["dots"], g["points"].size());
  EXPECT_GT(job["estimatedSeconds"].get<double>(), 10);
  std::istringstream in(job["text"].get<std::string>());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Stops here on a short job, so that indexing from both ends of the list stays within it.
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "; Orva job: Camera calibration");
  EXPECT_EQ(lines[1], "G21");
  EXPECT_EQ(lines[2], "G90");
  // M4 is GRBL's dynamic laser mode, in which power follows the actual speed. S0 keeps the beam
  // dark until the first burning move sets a power.
  EXPECT_EQ(lines[3], "M4 S0");
  EXPECT_EQ(lines[lines.size() - 2], "M5");
  EXPECT_EQ(lines.back(), "G0X0Y0");
  size_t burning = 0;
  // These searches look at every line, the title comment included: a title with a capital F or
  // with "M3" in it would fail here, and so would an M30, which contains "M3".
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 79u) << l;
    EXPECT_EQ(l.find("M3"), std::string::npos) << "constant power would scorch the dots at each turn";
    // S is modal in G-code: once set, it holds for the moves after it. That is why one line with
    // S250 is enough for the whole grid.
    if (l.find("S250") != std::string::npos) ++burning;
    if (l.find('F') != std::string::npos) {
      EXPECT_NE(l.find("F1500"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(burning, 1u) << "25 % of 1000 is S250, written once";
}

TEST(CalibrateCamera, MapsTheWholeBedToThePictureWithinHalfAMillimetre) {
  const json& reply = run().reply;
  const json& model = reply["model"];
  // The parked head hides dots in each picture, so the full count is reached only when the finds
  // from both pictures are put together.
  EXPECT_EQ(model["dots"], run().grid["points"].size()) << "between the two pictures every dot shows";
  EXPECT_LT(model["rmsMM"].get<double>(), 0.3);
  EXPECT_EQ(model["focus"], 37);
  EXPECT_FALSE(model.contains("cameraHeight")) << "the camera height is the user's to set";
  EXPECT_LT(worstErrorMM(model, run().camera), 0.5);
  // The FlattenBed test gives the same 430 as the height measured with a ruler; here the engine
  // has to work it out from the pictures, with 15 mm of leeway.
  EXPECT_NEAR(model["solvedHeight"].get<double>(), 430, 15);
  // The preview is the bed from above, true to its shape.
  const Flat preview = flatOf(reply["preview"]);
  EXPECT_NEAR(double(preview.rgba.cols) / preview.rgba.rows, kW / kH, 0.01);
  // A dot under the parked head in one picture shows in the preview.
  const auto hidden = run().grid["points"][run().grid["points"].size() - size_t(run().grid["columns"].get<int>())];
  const Point at = markIn(preview, {hidden[0].get<double>(), hidden[1].get<double>()}, 4);
  EXPECT_NEAR(at.x, hidden[0].get<double>(), 0.5);
  EXPECT_NEAR(at.y, hidden[1].get<double>(), 0.5);
}

TEST(CalibrateCamera, LinesUpFromDotsAlreadyBurnedWithoutPicturesFromBefore) {
  // The old marks are still on the card in these pictures, so the engine must tell them from the
  // dots without a before picture to compare with.
  const json reply = accepted({{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", run().after}});
  EXPECT_LT(worstErrorMM(reply["model"], run().camera), 0.5);
  EXPECT_FALSE(reply["model"].contains("focus"));
}

TEST(CalibrateCamera, FindsTheDotsWithOnlyOnePicture) {
  // Both pictures have index 1, so the head stands at the back right in each and the comparison
  // sees no change there but the dots.
  const json reply = accepted({{"cmd", "calibrateCamera"},
                               {"width", kW},
                               {"height", kH},
                               {"after", {run().after[1]}},
                               {"before", {run().before[1]}}});
  const size_t all = run().grid["points"].size();
  EXPECT_LT(reply["model"]["dots"].get<size_t>(), all) << "the head hides some";
  EXPECT_GT(reply["model"]["dots"].get<size_t>(), all * 8 / 10);
  EXPECT_LT(worstErrorMM(reply["model"], run().camera), 0.5);
}

TEST(CalibrateCamera, APictureThatCannotTellTheCornersApartIsLeftToTheOther) {
  // A batten left along the bed's left edge hides the first column of dots,
  // the wide one with them: no dot and no outline tells the corners apart.
  BedScene card(kW, kH, kCard);
  card.burn(run().job["text"].get<std::string>());
  // The box is centred at x = 8 and is 36 wide, so it covers x from -10 to 26. Its 330 along y
  // reaches from -15 to 315, past both ends of the 300 mm bed, which leaves no dot of the first
  // column in view at either end.
  card.boxes = {SceneBox{8, 150, 36, 330, 0, 0, 30, {60, 60, 60}, {50, 50, 50}, 0, {}}};
  const std::string hidden = card.picture(run().camera, 51);
  // The refusal is checked first for the picture alone; without it, the success below could not
  // show that the second picture made the difference.
  const std::string alone = error({{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {hidden}}});
  EXPECT_NE(alone.find("couldn't tell which way round"), std::string::npos) << alone;
  const json both =
      accepted({{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {hidden, run().after[1]}}});
  EXPECT_LT(worstErrorMM(both["model"], run().camera), 0.5);
}

TEST(CalibrateCamera, LeavesTheHeightOfACameraLookingStraightDownToTheUser) {
  TrueCamera cam;
  cam.position = {200, 150, 400};
  // The target is a thousandth of a millimetre off the point below the lens, so the camera looks
  // straight down for any practical purpose without its line of sight being exactly the vertical
  // axis.
  cam.target = {200.001, 150.001, 0};
  // Needed again after position and target change, as the camera is set up from them here.
  cam.build();
  BedScene card(kW, kH, kCard);
  card.burn(run().job["text"].get<std::string>());
  std::vector<std::string> after;
  for (Point corner : {Point{0.5, kH - 0.5}, Point{kW - 0.5, kH - 0.5}}) {
    card.boxes = {headAt(corner.x, corner.y)};
    after.push_back(card.picture(cam, 41));
  }
  // Looking straight down, a higher camera with a longer lens gives nearly the same picture of a
  // flat bed, so the dots fix the mapping but not the height.
  json model = accepted({{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", after}})["model"];
  EXPECT_LT(worstErrorMM(model, cam), 0.5) << "the bed itself is mapped as well as from a tilted camera";
  EXPECT_FALSE(model["heightKnown"].get<bool>());
  EXPECT_FALSE(model.contains("solvedHeight"));

  BedScene scene(kW, kH, kCard);
  // A block 25 mm high with a mark of radius 3 on its top. Flattening at that surface needs the
  // camera's height, which this model lacks.
  scene.boxes = {SceneBox{300, 80, 60, 60, 0, 0, 25, {200, 200, 200}, {150, 150, 150}, 0, {{cv::Point2d{300, 80}, 3}}}};
  json request = {{"cmd", "flattenBed"}, {"model", model}, {"width", kW},
                  {"height", kH},        {"surface", 25},  {"jpeg", scene.picture(cam, 42)}};
  EXPECT_NE(error(request).find("can't tell how high"), std::string::npos) << error(request);
  // The request holds its own copy of the model, so the height has to go in here; adding it to
  // `model` would no longer change the request.
  request["model"]["cameraHeight"] = 400;  // as measured with a ruler
  const Point top = markIn(flatOf(accepted(request)), {300, 80});
  EXPECT_NEAR(top.x, 300, 0.7);
  EXPECT_NEAR(top.y, 80, 0.7);
}

TEST(FlattenBed, PutsMarksWhereTheyAreOnTheBedAndOnARaisedSurface) {
  BedScene scene(kW, kH, kCard);
  scene.disc(123, 211, 2.5, cv::Scalar(30, 30, 30));
  scene.boxes = {SceneBox{300, 80, 60, 60, 0, 0, 25, {200, 200, 200}, {150, 150, 150}, 0, {{cv::Point2d{300, 80}, 3}}}};
  const std::string frame = scene.picture(run().camera, 7);
  json model = run().reply["model"];
  // The lambda takes the model by reference, so the cameraHeight set further down applies to the
  // flattening after it and not to the earlier ones.
  auto flatten = [&](double surface) {
    return flatOf(accepted({{"cmd", "flattenBed"},
                            {"model", model},
                            {"width", kW},
                            {"height", kH},
                            {"surface", surface},
                            {"jpeg", frame}}));
  };
  const Flat bed = flatten(0);
  const Point a = markIn(bed, {123, 211});
  EXPECT_NEAR(a.x, 123, 0.5);
  EXPECT_NEAR(a.y, 211, 0.5);
  // A raised point appears pushed away from the spot below the lens. From 430 mm up, a point 25 mm
  // high moves by 25 / (430 - 25) of its distance from that spot, about 6 mm at 100 mm. The shift
  // must stay inside markIn's 12 mm square.
  const Point off = markIn(bed, {300, 80});
  EXPECT_GT(std::hypot(off.x - 300, off.y - 80), 3) << "seen as if on the bed, a raised mark is off";
  const Point top = markIn(flatten(25), {300, 80});
  EXPECT_NEAR(top.x, 300, 0.7);
  EXPECT_NEAR(top.y, 80, 0.7);
  model["cameraHeight"] = 430;  // as measured with a ruler
  const Point measured = markIn(flatten(25), {300, 80});
  EXPECT_NEAR(measured.x, 300, 0.7);
  EXPECT_NEAR(measured.y, 80, 0.7);
}

// A board on the honeycomb, lit from the back left so that its shadow falls
// beside it, seen by the line-up's camera from the front.
struct Board {
  // Centre, sides and thickness are in mm; the angle is in degrees, counter-clockwise with y
  // towards the back. The thickness is also the surface height given to findMaterial.
  double cx, cy, length, breadth, angle, thickness;
  cv::Vec3d face;  // the colour of its cut sides
};
// Plywood: the cut sides darker than the top, 10 mm thick.
const Board kPlywood{270, 200, 180, 120, 17, 10, {70, 108, 150}};
// MDF: the sides the colour of the top, 20 mm thick, the other way round.
const Board kMdf{250, 190, 150, 100, -28, 20, {120, 165, 205}};

// Photographs the empty honeycomb, lays the board on it and photographs it again. The empty
// picture must come first because both are taken of the same scene object.
json findBoard(const Board& b) {
  BedScene bed(kW, kH, cv::Vec3b(128, 130, 132));
  bed.lattice(8, cv::Scalar(92, 94, 96));
  const std::string empty = bed.picture(run().camera, 11);
  bed.boxes = {SceneBox{b.cx, b.cy, b.length, b.breadth, b.angle, 0, b.thickness, {120, 165, 205}, b.face, 0.1, {}}};
  bed.brightness = 1.02;  // the room a little brighter than when the bed was empty
  const std::string now = bed.picture(run().camera, 12);
  // The surface is the board's thickness because its outline is seen at the height of its top;
  // measured as if on the bed, the raised edges would come out shifted and too large.
  return accepted({{"cmd", "findMaterial"},
                   {"model", run().reply["model"]},
                   {"width", kW},
                   {"height", kH},
                   {"surface", b.thickness},
                   {"empty", empty},
                   {"now", now}});
}

// Found once: the fitting tests place designs on it too.
const json& plywood() {
  // Kept for the whole run, as drawing and searching the two pictures is repeated work. The
  // reference is const, so tests cannot alter each other's material.
  static const json f = findBoard(kPlywood);
  return f;
}

// DocTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FindMaterial : public DocTest, public ::testing::WithParamInterface<Board> {};

TEST_P(FindMaterial, FindsATurnedBoardWithinAMillimetreAndADegree) {
  const Board b = GetParam();
  // The thickness alone decides whether the stored plywood result is used, so each board in the
  // list needs a thickness of its own.
  const json f = b.thickness == kPlywood.thickness ? plywood() : findBoard(b);
  ASSERT_TRUE(f.is_object()) << f.dump();
  const json& m = f["material"];
  EXPECT_TRUE(m["rectangular"].get<bool>());
  EXPECT_NEAR(m["angle"].get<double>(), b.angle, 1);
  EXPECT_NEAR(m["length"].get<double>(), b.length, 1);
  EXPECT_NEAR(m["breadth"].get<double>(), b.breadth, 1);
  EXPECT_NEAR(m["centre"][0].get<double>(), b.cx, 1);
  EXPECT_NEAR(m["centre"][1].get<double>(), b.cy, 1);
  ASSERT_EQ(m["outline"].size(), 4u);
  // The true corners, turned about the centre. For the plywood at 17 degrees, u = v = -1 gives x =
  // 270 - 86.1 + 17.5 = 201.5 and y = 200 - 26.3 - 57.4 = 116.3. Each is matched to the nearest
  // outline point, so the outline may start at any corner.
  const double a = b.angle * M_PI / 180;
  for (auto [u, v] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
    const double x = b.cx + u * b.length / 2 * std::cos(a) - v * b.breadth / 2 * std::sin(a);
    const double y = b.cy + u * b.length / 2 * std::sin(a) + v * b.breadth / 2 * std::cos(a);
    double nearest = 1e9;
    for (const auto& p : m["outline"])
      nearest = std::min(nearest, std::hypot(p[0].get<double>() - x, p[1].get<double>() - y));
    EXPECT_LT(nearest, 1) << "corner " << x << ", " << y;
  }
  // The label has to match to the letter although the measurements may be up to 1 off, so this
  // relies on the engine rounding to whole numbers and on the boards having whole sizes and
  // angles.
  EXPECT_EQ(f["label"], grbl::fmt(b.length) + " × " + grbl::fmt(b.breadth) + " mm, turned " + grbl::fmt(b.angle) + "°");
}

class MaterialOnBed : public DocTest {};

// Names go by position: the first board is Plywood and any other is Mdf. Another board needs a
// name of its own here, since gtest wants them unique.
INSTANTIATE_TEST_SUITE_P(Boards, FindMaterial, ::testing::Values(kPlywood, kMdf), [](const auto& info) {
  return info.index == 0 ? std::string("Plywood") : std::string("Mdf");
});

TEST_F(MaterialOnBed, AnswersNothingWhenTheBedIsStillEmpty) {
  BedScene bed(kW, kH, cv::Vec3b(128, 130, 132));
  bed.lattice(8, cv::Scalar(92, 94, 96));
  const json f = accepted({{"cmd", "findMaterial"},
                           {"model", run().reply["model"]},
                           {"width", kW},
                           {"height", kH},
                           {"surface", 0},
                           {"empty", bed.picture(run().camera, 21)},
                           {"now", bed.picture(run().camera, 22)}});
  // An empty bed is a successful answer of null, not an error, so callers have to test for it
  // before reading a material.
  EXPECT_TRUE(f.is_null()) << f.dump();
}

TEST_F(MaterialOnBed, AnOffcutThatIsNoRectangleKeepsItsOwnOutline) {
  // An L of two boards: 160 × 60 and 60 × 100 standing on its left end.
  BedScene bed(kW, kH, cv::Vec3b(128, 130, 132));
  bed.lattice(8, cv::Scalar(92, 94, 96));
  const std::string empty = bed.picture(run().camera, 31);
  const cv::Vec3d top(120, 165, 205);
  // The boards cover x 120 to 280, y 80 to 140, and x 120 to 180, y 140 to 240. They meet at y =
  // 140 without overlapping, so the L's area is 9600 + 6000 = 15600.
  bed.boxes = {SceneBox{200, 110, 160, 60, 0, 0, 4, top, top, 0.1, {}},
               SceneBox{150, 190, 60, 100, 0, 0, 4, top, top, 0.1, {}}};
  const json f = accepted({{"cmd", "findMaterial"},
                           {"model", run().reply["model"]},
                           {"width", kW},
                           {"height", kH},
                           {"surface", 4},
                           {"empty", empty},
                           {"now", bed.picture(run().camera, 32)}});
  ASSERT_TRUE(f.is_object());
  const json& m = f["material"];
  EXPECT_FALSE(m["rectangular"].get<bool>());
  EXPECT_NEAR(m["area"].get<double>(), 160 * 60 + 60 * 100, 300);
  std::vector<Point> outline;
  for (const auto& p : m["outline"]) outline.push_back({p[0].get<double>(), p[1].get<double>()});
  EXPECT_GE(outline.size(), 6u);
  // The shoelace sum, twice the enclosed area and positive only for a counter-clockwise outline. A
  // clockwise one would give about -15600 and fail, so one check covers both direction and size.
  double area2 = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const Point a = outline[i], b = outline[(i + 1) % outline.size()];
    area2 += a.x * b.y - b.x * a.y;
  }
  EXPECT_NEAR(area2 / 2, 160 * 60 + 60 * 100, 400) << "counter-clockwise, and the L's own area";
  // rfind from position 0 can match only at the start, so this asks whether the label begins with
  // "About 1".
  EXPECT_EQ(f["label"].get<std::string>().rfind("About 1", 0), 0u) << f["label"];
  EXPECT_NE(f["label"].get<std::string>().find("not rectangular"), std::string::npos);
}

TEST_F(MaterialOnBed, RefusesWhenTheWholeViewChanged) {
  BedScene bed(kW, kH, cv::Vec3b(128, 130, 132));
  const std::string empty = bed.picture(run().camera, 23);
  // Changed only after the empty picture was taken. The small rise to 1.02 in findBoard must be
  // put up with, but 1.6 changes the view everywhere and leaves no board to single out.
  bed.brightness = 1.6;  // the workshop's lights came on
  const std::string said = error({{"cmd", "findMaterial"},
                                  {"model", run().reply["model"]},
                                  {"width", kW},
                                  {"height", kH},
                                  {"surface", 0},
                                  {"empty", empty},
                                  {"now", bed.picture(run().camera, 24)}});
  EXPECT_NE(said.find("remember the empty bed again"), std::string::npos) << said;
}

TEST_F(MaterialOnBed, FitTurnsScalesAndCentresTheSelectionInsideTheMargin) {
  // Together the shapes span x 20 to 80 and y 20 to 40, so 60 × 20. On the 180 × 120 plywood a
  // margin of 3 leaves 174 × 114: the length allows a scale of 2.9 and the breadth 5.7, so the
  // length decides.
  open({{"a", 20, 20, 40, 20}, {"b", 70, 20, 10, 10}});
  accepted({{"cmd", "selectAll"}});
  const json material = plywood()["material"];
  const json view = accepted({{"cmd", "fitToMaterial"}, {"material", material}, {"margin", 3}});
  // Every corner of both shapes lies inside the material less its margin,
  // and the selection reaches the margin on one side.
  const double hl = material["length"].get<double>() / 2 - 3, hb = material["breadth"].get<double>() / 2 - 3;
  double reachL = 0;
  for (const char* id : {"a", "b"}) {
    // The corners are given as distances from the material's centre along its own sides, so the
    // turned board can be checked with plain half-lengths.
    for (auto [along, across] : cornersOnMaterial(shapeOf(view, id), material)) {
      EXPECT_LE(std::abs(along), hl + 1e-6);
      EXPECT_LE(std::abs(across), hb + 1e-6);
      reachL = std::max(reachL, std::abs(along));
    }
  }
  EXPECT_NEAR(reachL, hl, 1e-6) << "as big as fits: the design is long, the material's length limits it";
  EXPECT_NEAR(shapeOf(view, "a")["placement"]["rotation"].get<double>(), material["angle"].get<double>(), 1e-6);
  // One undo puts the design back; fitting again after redo changes nothing.
  expectBounds(bounds(accepted({{"cmd", "undo"}}), "a"), {20, 20, 40, 20}, 1e-9);
  accepted({{"cmd", "redo"}});
  // Fitting a selection that already fits has to be a no-op, or repeated presses would creep; the
  // tolerance is wider here because the positions have gone through the calculation twice.
  const json again = accepted({{"cmd", "fitToMaterial"}, {"material", material}, {"margin", 3}});
  for (const char* id : {"a", "b"}) expectBounds(bounds(again, id), bounds(view, id), 1e-4);
}

TEST_F(MaterialOnBed, CentreOnlyMovesTheSelectionWithoutTurningOrScaling) {
  open({{"a", 20, 20, 40, 20}});
  accepted({{"cmd", "selectAll"}});
  const json material = plywood()["material"];
  const json view = accepted({{"cmd", "fitToMaterial"}, {"material", material}, {"centreOnly", true}});
  // The bounds begin half the shape's size from the material's centre: 20 less in x and 10 less in
  // y for a 40 × 20 shape, whose size stays as it was.
  expectBounds(bounds(view, "a"),
               {material["centre"][0].get<double>() - 20, material["centre"][1].get<double>() - 10, 40, 20}, 1e-9);
  EXPECT_EQ(shapeOf(view, "a")["placement"]["rotation"], 0);
}

// One bad request and a piece of the sentence that must answer it. The name only labels a failure.
struct Refusal {
  const char* name;
  json request;
  const char* says;
};

class CameraRefusals : public DocTest {};

TEST_F(CameraRefusals, AnswerEachBadInputWithASentence) {
  const json model = run().reply["model"];
  const std::string frame = run().after[0];
  // These helpers change one key in a fresh copy of a working model or request, so each row has a
  // single thing wrong and the refusal can be put down to it.
  auto without = [&](const char* key) {
    json m = model;
    m.erase(key);
    return m;
  };
  auto with = [&](const char* key, json v) {
    json m = model;
    m[key] = std::move(v);
    return m;
  };
  auto flatten = [&](json m) {
    return json{{"cmd", "flattenBed"}, {"model", std::move(m)}, {"width", kW},
                {"height", kH},        {"surface", 0},          {"jpeg", frame}};
  };
  // Valid Base64 of something that is no picture, so it passes the decoding and has to be refused
  // by the picture reader; "%%%" in the table covers text that is not Base64.
  const std::string garbage = base64Encode("this is not a picture at all");
  // The same 1280 × 720 as the line-up's pictures but with no dots, so its size cannot be the
  // reason it is refused.
  cv::Mat blank(720, 1280, CV_8UC3, cv::Scalar(200, 210, 220));
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", blank, jpeg);
  const std::string blankJpeg = base64Encode(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  // Half the height of the other pictures, for the checks on matching sizes. The buffer is reused,
  // which is fine as blankJpeg already holds its own encoded copy.
  cv::Mat small(360, 1280, CV_8UC3, cv::Scalar(200, 210, 220));
  cv::imencode(".jpg", small, jpeg);
  const std::string wideJpeg = base64Encode(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  const json grid = {{"cmd", "cameraDotsJob"}, {"width", kW}, {"height", kH}, {"power", 25}, {"speed", 1500}};
  auto job = [&](const char* key, json v) {
    json r = grid;
    r[key] = std::move(v);
    return r;
  };
  const std::vector<Refusal> table = {
      {"zero width", {{"cmd", "cameraGrid"}, {"width", 0}, {"height", kH}}, "between 20 and 5000 mm"},
      {"huge height", {{"cmd", "cameraGrid"}, {"width", kW}, {"height", 1e308}}, "between 20 and 5000 mm"},
      {"NaN arrives as null",
       {{"cmd", "cameraGrid"}, {"width", nullptr}, {"height", kH}},
       "\"width\" must be a number"},
      {"one millimetre", {{"cmd", "cameraGrid"}, {"width", 1}, {"height", 1}}, "between 20 and 5000 mm"},
      {"no power", job("power", 0), "power must be above 0"},
      {"too much power", job("power", 150), "at most 100 %"},
      {"backwards speed", job("speed", -5), "speed must be above 0"},
      {"no power scale", job("maxPower", 0), "\"maxPower\""},
      {"no pictures",
       {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", json::array()}},
       "one or two pictures"},
      {"three pictures",
       {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {frame, frame, frame}}},
       "one or two"},
      {"not Base64", {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {"%%%"}}}, "can't be read"},
      {"not a picture",
       {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {garbage}}},
       "can't be read"},
      {"no dots", {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {blankJpeg}}}, "Only 0 of the"},
      {"before count",
       {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {frame}}, {"before", {frame, frame}}},
       "as many pictures from before"},
      {"before size",
       {{"cmd", "calibrateCamera"}, {"width", kW}, {"height", kH}, {"after", {frame}}, {"before", {wideJpeg}}},
       "same size"},
      {"model missing",
       {{"cmd", "flattenBed"}, {"width", kW}, {"height", kH}, {"jpeg", frame}},
       "\"model\" must be an object"},
      {"no focal", flatten(without("focal")), "\"focal\" is missing"},
      {"focal as text", flatten(with("focal", "wide")), "\"focal\" is not a number"},
      {"negative focal", flatten(with("focal", -900)), "\"focal\" is out of range"},
      {"short distortion", flatten(with("distortion", {0.1, 0.2})), "\"distortion\" must be a list of 5 numbers"},
      {"null in rotation", flatten(with("rotation", {0.1, nullptr, 0.2})), "\"rotation\" holds a value"},
      {"no translation", flatten(without("translation")), "\"translation\" is missing"},
      {"camera under the bed", flatten(with("translation", {0, 0, -100})), "below the bed"},
      {"odd picture size", flatten(with("imageSize", {0.5, 720})), "\"imageSize\""},
      {"height as text", flatten(with("cameraHeight", "tall")), "camera height must be a number"},
      {"height flag as text", flatten(with("heightKnown", "yes")), "\"heightKnown\" is not true or false"},
      {"frame of another shape",
       {{"cmd", "flattenBed"}, {"model", model}, {"width", kW}, {"height", kH}, {"jpeg", wideJpeg}},
       "1280 × 360 pixels, but the camera was lined up at 1280 × 720"},
      {"broken frame",
       {{"cmd", "flattenBed"}, {"model", model}, {"width", kW}, {"height", kH}, {"jpeg", garbage}},
       "can't be read"},
      {"negative surface",
       {{"cmd", "flattenBed"}, {"model", model}, {"width", kW}, {"height", kH}, {"surface", -2}, {"jpeg", frame}},
       "between 0 and 1000 mm"},
      {"surface above the lens",
       {{"cmd", "flattenBed"},
        {"model", with("cameraHeight", 50)},
        {"width", kW},
        {"height", kH},
        {"surface", 80},
        {"jpeg", frame}},
       "as thick as the camera is high"},
      {"pictures of two sizes",
       {{"cmd", "findMaterial"},
        {"model", model},
        {"width", kW},
        {"height", kH},
        {"surface", 0},
        {"empty", frame},
        {"now", wideJpeg}},
       "remember the empty bed again"},
      {"no selection",
       {{"cmd", "fitToMaterial"}, {"material", {{"outline", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}}}}},
       "Select what"},
      {"no material", {{"cmd", "fitToMaterial"}}, "Find the material first"},
      {"no outline", {{"cmd", "fitToMaterial"}, {"material", {{"angle", 3}}}}, "has no outline"},
      {"two points",
       {{"cmd", "fitToMaterial"}, {"material", {{"outline", {{0, 0}, {100, 0}}}}}},
       "at least three points"},
      {"a point that is text",
       {{"cmd", "fitToMaterial"}, {"material", {{"outline", {{0, 0}, {"x", 0}, {1, 1}}}}}},
       "[x, y] points"},
      {"a huge point",
       {{"cmd", "fitToMaterial"}, {"material", {{"outline", {{0, 0}, {1e308, 0}, {1, 1}}}}}},
       "not a finite position"},
      {"flat outline",
       {{"cmd", "fitToMaterial"}, {"material", {{"outline", {{0, 0}, {50, 0}, {100, 0}}}}}},
       "encloses no area"},
  };
  // Must run before a design is opened and selected, or the "no selection" row would be fitted
  // instead of refused. The rows with a bad outline get their own sentences even with nothing
  // selected, so the engine has to look at the material before the selection.
  for (const Refusal& r : table) {
    const std::string said = error(r.request);
    EXPECT_NE(said.find(r.says), std::string::npos) << r.name << ": " << said;
  }
  // With a selection, a margin that leaves no room, or one below zero.
  open({{"a", 20, 20, 40, 20}});
  accepted({{"cmd", "selectAll"}});
  // Taken after selecting, so the comparison at the end sees only what the two refused fits might
  // have changed.
  const json before = snapshot();
  const json square = {{"outline", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}}};
  // The margin comes off both sides: 50 - 2 × 25 leaves a breadth of exactly 0, the smallest
  // margin that must be refused for this outline.
  EXPECT_NE(error({{"cmd", "fitToMaterial"}, {"material", square}, {"margin", 25}}).find("leaves no room"),
            std::string::npos);
  EXPECT_NE(error({{"cmd", "fitToMaterial"}, {"material", square}, {"margin", -1}}).find("between 0 and 1000"),
            std::string::npos);
  EXPECT_EQ(snapshot(), before) << "a refused fit leaves the design alone";
  // A number too large for a double in the request itself.
  const std::string raw = callRaw(R"({"cmd":"cameraGrid","width":1e400,"height":300})");
  EXPECT_NE(raw.find("\"error\""), std::string::npos) << raw;
}

}  // namespace
}  // namespace orva::test
