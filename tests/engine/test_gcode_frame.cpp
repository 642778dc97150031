// "frameOutline" and "frame": where the design will burn, and the G-code that
// traces it on the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_call.h"
#include "engine_state.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orva::test;

namespace {

// These tests drive two engine commands through JSON. "frameOutline" works from the design held in
// the engine, so its tests first call loadDesign, which sends a design through a file and
// "replaceDesign". "frame" gets its box or outline in the request itself and returns G-code lines,
// so its tests load no design. The engine state is one shared instance, so it is reset before and
// after each test.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    orva::EngineState::instance().reset();
    // Process id plus test name keep the folders of tests running at the same time apart.
    dir_ = fs::temp_directory_path() / ("orva-frame-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    orva::EngineState::instance().reset();
    fs::remove_all(dir_);
  }
  // A triangle burning at (10, 10)–(30, 20), and a square on a layer whose
  // output is off, far away; the origin as given.
  void loadDesign(const json& origin) {
    // The engine's own design serves as the template, so only the fields that matter here are
    // overwritten.
    json d = ok({{"cmd", "design"}});
    json layer = d["layers"][0];
    json off = layer;
    off["id"] = "off";
    off["name"] = "Off";
    off["output"] = false;
    d["layers"].push_back(off);
    d["origin"] = origin;
    d["shapes"] = json::array();
    // Size and localSize match, so the points are only shifted by (10, 10): they land on (10, 10),
    // (30, 10) and (20, 20).
    d["shapes"].push_back({{"id", "tri"},
                           {"rev", "r1"},
                           {"kind", "path"},
                           {"name", "Triangle"},
                           {"placement", {{"x", 10}, {"y", 10}, {"width", 20}, {"height", 10}, {"rotation", 0}}},
                           {"localSize", {20, 10}},
                           {"lines", {{{"points", {0, 0, 20, 0, 10, 10}}, {"layer", layer["id"]}, {"closed", true}}}}});
    // If the switched-off layer counted, this square would stretch the bounds from 20 × 10 to 195
    // × 195.
    d["shapes"].push_back({{"id", "sq"},
                           {"rev", "r2"},
                           {"kind", "path"},
                           {"name", "Square"},
                           {"placement", {{"x", 200}, {"y", 200}, {"width", 5}, {"height", 5}, {"rotation", 0}}},
                           {"localSize", {5, 5}},
                           {"lines", {{{"points", {0, 0, 5, 0, 5, 5, 0, 5}}, {"layer", "off"}, {"closed", true}}}}});
    fs::path p = dir_ / "design.orva";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine is told to read it.
    std::ofstream(p) << d.dump();
    json view = ok({{"cmd", "replaceDesign"}, {"data", "file:" + p.string()}});
    // Bounds are x, y, width, height, not two corners. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(view["burnBounds"], json({10, 10, 20, 10}));
  }
  fs::path dir_;
};

// Fills in null for an absent "bed" or "returnTo", so a test names them only when they matter.
json frame(json args) {
  args["cmd"] = "frame";
  for (const char* key : {"bed", "returnTo"})
    if (!args.contains(key)) args[key] = nullptr;
  return ok(args)["lines"];
}

TEST_F(Frame, OutlineOnTheBedIsWhatBurns) {
  loadDesign({{"mode", "bed"}, {"anchor", "center"}});
  json r = ok({{"cmd", "frameOutline"}, {"laserPosition", {5, 5}}});
  EXPECT_EQ(r["box"], json({10, 10, 20, 10}));
  EXPECT_EQ(r["outline"], json({{10, 10}, {30, 10}, {20, 20}}));
  // The laser's place does not matter on the bed, not even when unknown.
  EXPECT_EQ(ok({{"cmd", "frameOutline"}, {"laserPosition", nullptr}})["box"], json({10, 10, 20, 10}));
}

TEST_F(Frame, LaserPositionPutsTheAnchorUnderTheLaser) {
  struct Case {
    const char* anchor;
    // Y points up, so "topLeft" puts the box's lower edge at 200 - 10 = 190, and "center" gives
    // 100 - 10 = 90 and 200 - 5 = 195.
    double x, y;  // where the box's corner lands with the laser at (100, 200)
  } cases[] = {{"topLeft", 100, 190}, {"center", 90, 195}, {"bottomRight", 80, 200}, {"top", 90, 190}};
  for (const auto& c : cases) {
    loadDesign({{"mode", "laserPosition"}, {"anchor", c.anchor}});
    json r = ok({{"cmd", "frameOutline"}, {"laserPosition", {100, 200}}});
    EXPECT_EQ(r["box"], json({c.x, c.y, 20, 10})) << c.anchor;
    // The triangle's first point is also the box's lower left corner, so one expected pair serves
    // both checks.
    EXPECT_EQ(r["outline"][0], json({c.x, c.y})) << c.anchor;
  }
  // The last design loaded is still in place; without a laser position it can't be placed, so the
  // reply holds nulls, not an error.
  json unknown = ok({{"cmd", "frameOutline"}, {"laserPosition", nullptr}});
  EXPECT_TRUE(unknown["box"].is_null());
  EXPECT_TRUE(unknown["outline"].is_null());
}

TEST_F(Frame, NothingBurnsNoBox) {
  json r = ok({{"cmd", "frameOutline"}, {"laserPosition", nullptr}});
  EXPECT_TRUE(r["box"].is_null());
  EXPECT_TRUE(r["outline"].is_null());
}

TEST_F(Frame, BoxTracedOnceRoundAtTheFramePower) {
  json lines = frame({{"power", 0.25}, {"maxS", 1000}, {"feed", 3000}, {"box", {10, 20, 100, 50}}});
  // S is 0.25 × 1000 = 250, and the far corner is (10 + 100, 20 + 50). The feed stands only on the
  // first G1, as it stays in force for the rest.
  EXPECT_EQ(lines, json({"G21", "G90", "M5", "G0X10Y20", "M4S250", "G1X110Y20F3000", "G1X110Y70", "G1X10Y70",
                         "G1X10Y20", "M5"}));
  // Laser off: the same moves with nothing switched on.
  json dark = frame({{"power", 0}, {"maxS", 1000}, {"feed", 1500}, {"box", {10, 20, 100, 50}}});
  // At zero power both the M4 line and the closing M5 are gone; the opening M5 stays.
  EXPECT_EQ(dark, json({"G21", "G90", "M5", "G0X10Y20", "G1X110Y20F1500", "G1X110Y70", "G1X10Y70", "G1X10Y20"}));
  // The job reader sees exactly the box burn, at dynamic power.
  std::string text;
  for (const auto& l : lines) text += l.get<std::string>() + "\n";
  json job = ok({{"cmd", "job"}, {"name", "Frame"}, {"text", text}});
  EXPECT_EQ(job["bounds"], json({10, 20, 100, 50}));
  EXPECT_EQ(job["usesConstantPower"], false);
}

TEST_F(Frame, ClampedToTheBedAndBackToTheLaser) {
  json lines = frame({{"power", 0.01},
                      {"maxS", 255},
                      {"feed", 6000},
                      {"bed", {0, 0, 60, 300}},
                      {"returnTo", {30.5, 40.25}},
                      {"box", {-10, 20, 100, 50}}});
  // X runs from -10 to 90 and is held to 0 to 60, while Y already fits. S keeps its fraction: 0.01
  // × 255 = 2.55. M5 comes before the return move, so the trip back is dark.
  EXPECT_EQ(lines, json({"G21", "G90", "M5", "G0X0Y20", "M4S2.55", "G1X60Y20F6000", "G1X60Y70", "G1X0Y70", "G1X0Y20",
                         "M5", "G0X30.5Y40.25"}));
  // An outline cut by the bed's edge keeps its shape inside the bed.
  json cut = frame({{"power", 0.5},
                    {"maxS", 1000},
                    {"feed", 3000},
                    {"bed", {0, 0, 100, 100}},
                    {"outline", {{50, 50}, {150, 50}, {50, 150}}}});
  // The slanted side meets the bed's corner at (100, 100). Merely clamping the three points would
  // lose that corner and run a diagonal from (100, 50) to (50, 100).
  EXPECT_EQ(cut, json({"G21", "G90", "M5", "G0X50Y50", "M4S500", "G1X100Y50F3000", "G1X100Y100", "G1X50Y100",
                       "G1X50Y50", "M5"}));
  // A box wholly off the bed runs along the bed's nearest edge.
  json off =
      frame({{"power", 0}, {"maxS", 1000}, {"feed", 3000}, {"bed", {0, 0, 100, 100}}, {"box", {150, 10, 20, 20}}});
  // All four corners fall on X = 100, and repeated points are dropped, which leaves one run up
  // from Y10 to Y30 and back.
  EXPECT_EQ(off, json({"G21", "G90", "M5", "G0X100Y10", "G1X100Y30F3000", "G1X100Y10"}));
}

TEST_F(Frame, RefusalsAreSentences) {
  // A request that is valid as it stands, so each refusal below comes from the one key changed.
  const json good = {{"cmd", "frame"}, {"power", 0.1},        {"maxS", 1000},         {"feed", 3000},
                     {"bed", nullptr}, {"returnTo", nullptr}, {"box", {0, 0, 10, 10}}};
  struct Case {
    const char* key;
    json value;
    const char* error;
  } cases[] = {
      {"power", 1.5, "\"power\" must be a fraction between 0 and 1."},
      {"power", -0.1, "\"power\" must be a fraction between 0 and 1."},
      {"maxS", 0, "\"maxS\" must be above 0."},
      {"feed", -5, "\"feed\" must be above 0."},
      {"box", nullptr, "Give the frame a \"box\" or an \"outline\"."},
      {"box", {0, 0, -1, 5}, "\"box\" must be a box [x, y, width, height]."},
      {"bed", {0, 0, 0, 5}, "\"bed\" must have a width and a height above 0."},
      {"returnTo", {1}, "\"returnTo\" must be a point [x, y]."},
      {"box", {1e80, 0, 1, 1}, "The frame lies too far away: its G-code lines would be longer than GRBL accepts."},
  };
  for (const auto& c : cases) {
    json req = good;
    // A null "box" counts as not given, hence the sentence asking for a box or an outline.
    req[c.key] = c.value;
    EXPECT_EQ(error(req), c.error) << c.key << " " << c.value;
  }
  json bad = good;
  bad.erase("box");
  // One bad coordinate refuses the whole list. The numeric first pair also keeps the JSON library
  // from reading these braces as an object.
  bad["outline"] = {{1, 2}, {"x", 3}};
  EXPECT_EQ(error(bad), "\"outline\" must be a list of points [[x, y], ...].");
  // An empty outline is refused as malformed, not treated as missing.
  bad["outline"] = json::array();
  EXPECT_EQ(error(bad), "\"outline\" must be a list of points [[x, y], ...].");
}

}  // namespace
