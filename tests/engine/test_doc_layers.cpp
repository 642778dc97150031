// Layers and their burn settings: adding, removing, picking, patching within
// the editors' ranges, material presets and the colours of imported drawings.
#include "doc/layer_setting.h"
#include "doc_fixture.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Sends layer commands to the engine and checks the view that comes back, or the refusal text
// together with an unchanged snapshot. Default values, ranges and messages are written out as
// tables here, so a change of a setting in the engine has to be made in these tables too. Some
// tests write a design file by hand and open it, which shows what the reader fills in and gives
// them drawings with chosen colours. Within one test the cases share a design, so values accepted
// earlier are still there for later ones.
class Layers : public DocTest {};

// Finds a layer by id, so a test doesn't depend on the order of layers. The result is a reference
// into the view, which must outlive it and not be reassigned meanwhile. An unknown id throws and
// so fails the test.
const json& layerOf(const json& view, const std::string& id) {
  for (const auto& l : view["layers"])
    if (l["id"] == id) return l;
  throw std::runtime_error("no layer " + id);
}

TEST_F(Layers, AddPickAndRemoveMovesShapesToTheFirstLayer) {
  // The second list adds layers after L1. Shape "b" starts on L2, the layer that is removed later.
  open({{"a"}, {"b", 20, 0, 10, 10, "", "L2"}}, {"L2"});
  json v = ok({{"cmd", "addLayer"}});
  ASSERT_EQ(v["layers"].size(), 3u);
  // A copy, because v is given new replies further down.
  const json fresh = v["layers"][2];
  EXPECT_EQ(v["currentLayer"], fresh["id"]);
  EXPECT_EQ(fresh["name"], "Layer 3");
  EXPECT_EQ(fresh["passes"], 1);
  // The JSON library finds 1 equal to 1.0, so the comparison above can't tell a whole number from
  // a decimal one; the type is checked separately.
  EXPECT_TRUE(fresh["passes"].is_number_integer());
  EXPECT_TRUE(v["canUndo"].get<bool>());

  v = ok({{"cmd", "currentLayer"}, {"id", "L2"}});
  EXPECT_EQ(v["currentLayer"], "L2");

  // The revision is kept for comparison because moving a shape to another layer changes its lines,
  // and clients that cache lines must notice that.
  const std::string oldRev = shapeOf(v, "b")["rev"];
  v = ok({{"cmd", "removeLayer"}, {"id", "L2"}});
  EXPECT_EQ(v["layers"].size(), 2u);
  EXPECT_EQ(shapeOf(v, "b")["layers"], json({"L1"}));
  EXPECT_NE(shapeOf(v, "b")["rev"], oldRev);
  // The removed layer was the current one, so the choice falls back to the first layer.
  EXPECT_EQ(v["currentLayer"], "L1");
  // "a" was there from the start and "b" has joined it, which makes two.
  EXPECT_EQ(v["shapeCounts"]["L1"], 2);

  // One undo brings back both the layer and the shape's place on it, so removing a layer is a
  // single step.
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(shapeOf(v, "b")["layers"], json({"L2"}));
  EXPECT_EQ(v["shapeCounts"]["L2"], 1);
}

// The cases run in turn on the same layer L1. An accepted patch stays for the cases after it, and
// a refused one must leave no trace, even when part of it was valid.
TEST_F(Layers, UpdateLayerTakesValuesInsideTheEditorsRanges) {
  open({});
  struct Case {
    json patch;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{{"speed", 1}}, ""},
      {{{"speed", 0}}, "\"speed\" must be between 1 and 1000000."},
      {{{"power", 100}}, ""},
      {{{"power", 100.5}}, "\"power\" must be between 0 and 100."},
      {{{"power", -1}}, "\"power\" must be between 0 and 100."},
      {{{"passes", 20}}, ""},
      {{{"passes", 21}}, "\"passes\" must be a whole number from 1 to 20."},
      {{{"passes", 0}}, "\"passes\" must be a whole number from 1 to 20."},
      {{{"passes", 2.5}}, "\"passes\" must be a whole number."},
      {{{"interval", 0.02}}, ""},
      {{{"interval", 0.01}}, "\"interval\" must be between 0.02 and 10."},
      {{{"overscan", -0.1}}, "\"overscan\" must be between 0 and 100."},
      {{{"hatchAngle", -179}}, ""},
      {{{"hatchAngle", 180}}, "\"hatchAngle\" must be above -180 and below 180 degrees."},
      {{{"orvaOffset", 2}}, ""},
      {{{"orvaOffset", 2.5}}, "\"orvaOffset\" must be between 0 and 2."},
      {{{"tabCount", 12}}, ""},
      {{{"tabCount", 13}}, "\"tabCount\" must be a whole number from 0 to 12."},
      {{{"tabWidth", 0.05}}, "\"tabWidth\" must be between 0.1 and 50."},
      {{{"minPower", 101}}, "\"minPower\" must be between 0 and 100."},
      {{{"zStep", 10}}, ""},
      {{{"zStep", 11}}, "\"zStep\" must be between 0 and 10."},
      {{{"mode", "fill"}}, ""},
      {{{"mode", "raster"}}, "\"mode\" must be \"line\", \"fill\" or \"image\"."},
      {{{"dither", "stucki"}}, ""},
      {{{"dither", "random"}},
       "\"dither\" must be \"threshold\", \"ordered\", \"floydSteinberg\", \"atkinson\", \"jarvis\", \"stucki\" or "
       "\"grayscale\"."},
      {{{"colorHex", "#e5383b"}}, ""},
      {{{"colorHex", "red"}}, "A layer's colour must be written as # and six hexadecimal digits, like #E5383B."},
      {{{"name", "  Cut  "}}, ""},
      {{{"name", "   "}}, "A layer needs a name."},
      {{{"output", "yes"}}, "\"output\" must be true or false."},
      {{{"id", "L7"}}, "A layer's id can't be changed."},
      {{{"colour", "#000000"}}, "Layers have no setting called \"colour\"."},
      {{{"power", 30}, {"speed", -5}}, "\"speed\" must be between 1 and 1000000."},  // all or nothing
  };
  for (const auto& c : cases) {
    const json before = snapshot();
    // The helper gives an empty text for an accepted command, so one comparison serves both kinds
    // of case.
    std::string e = error({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", c.patch}});
    EXPECT_EQ(e, c.error) << c.patch.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(snapshot(), before) << c.patch.dump();
    }
  }
  json v = ok({{"cmd", "design"}});
  const json& l = v["layers"][0];
  // The name was sent as "  Cut  " and is stored trimmed; the later name of spaces alone was
  // refused.
  EXPECT_EQ(l["name"], "Cut");
  // Sent in lower case as "#e5383b" and stored in capitals.
  EXPECT_EQ(l["colorHex"], "#E5383B");
  // Still the 100 accepted early on. The last case sent a valid 30 together with a speed of -5,
  // and the bad speed kept the 30 out as well.
  EXPECT_EQ(l["power"], 100);
  EXPECT_EQ(l["passes"], 20);
  EXPECT_EQ(l["tabCount"], 12);
  EXPECT_TRUE(l["tabCount"].is_number_integer());
}

// Every setting a layer has, with its default: a file that leaves a
// setting out opens with these, and a design file keeps these keys.
const json kDefaults = {{"colorHex", "#2F6FED"},
                        {"mode", "line"},
                        {"speed", 1000},
                        {"power", 50},
                        {"passes", 1},
                        {"interval", 0.1},
                        {"overscan", 2.5},
                        {"bidirectional", true},
                        {"hatchAngle", 0},
                        {"crossHatch", false},
                        {"dither", "floydSteinberg"},
                        {"minPower", 0},
                        {"invert", false},
                        {"orvaOffset", 0},
                        {"tabCount", 0},
                        {"tabWidth", 0.5},
                        {"zStep", 0},
                        {"airAssist", false},
                        {"output", true},
                        {"visible", true}};

TEST_F(Layers, EverySettingHasItsDefaultWhenTheFileLeavesItOut) {
  // Equal counts, together with the loop that finds each engine key in the table, show that
  // neither side has a setting the other lacks.
  ASSERT_EQ(orva::layerSettings().size(), kDefaults.size());
  for (const auto& s : orva::layerSettings())
    EXPECT_TRUE(kDefaults.contains(s.key())) << s.key() << " has no default in this test";
  json d = ok({{"cmd", "design"}});
  // L1 has nothing but an id, so its name must fall back to "L1". L2 has a speed of null, which
  // counts as left out and gives 1000.
  d["layers"] = {{{"id", "L1"}}, {{"id", "L2"}, {"name", "Cut"}, {"speed", nullptr}}};
  std::ofstream(dir_ / "sparse.orva") << d.dump();
  const json v = ok({{"cmd", "open"}, {"path", (dir_ / "sparse.orva").string()}});
  for (const auto& [id, name] : {std::pair{"L1", "L1"}, std::pair{"L2", "Cut"}}) {
    const json& l = layerOf(v, id);
    // The two extra keys are "id" and "name", which have no fixed default. An unexpected key in
    // the view would break this count.
    EXPECT_EQ(l.size(), kDefaults.size() + 2) << l.dump();
    EXPECT_EQ(l["name"], name);
    for (const auto& [key, value] : kDefaults.items()) EXPECT_EQ(l[key], value) << id << " " << key;
  }
  EXPECT_TRUE(layerOf(v, "L1")["passes"].is_number_integer());
  EXPECT_TRUE(layerOf(v, "L1")["tabCount"].is_number_integer());
}

TEST_F(Layers, EverySettingIsSavedAndOpensAgain) {
  // A value for each setting other than its default.
  const json changed = {{"colorHex", "#12AB34"}, {"mode", "image"},    {"speed", 2500.5},    {"power", 12.5},
                        {"passes", 3},           {"interval", 0.05},   {"overscan", 4},      {"bidirectional", false},
                        {"hatchAngle", -45},     {"crossHatch", true}, {"dither", "stucki"}, {"minPower", 7},
                        {"invert", true},        {"orvaOffset", 0.2},  {"tabCount", 5},      {"tabWidth", 2},
                        {"zStep", 1.5},          {"airAssist", true},  {"output", false},    {"visible", false}};
  // Together with the next line this guards the test itself: a setting missing here, or one equal
  // to its default, could be lost in the file without anything failing.
  ASSERT_EQ(changed.size(), kDefaults.size());
  for (const auto& [key, value] : kDefaults.items()) ASSERT_NE(changed.at(key), value) << key;
  open({});
  ok({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", changed}});
  orva::EngineState::instance().waitForSave();
  // The reset comes after the wait, so the save is finished, and before the open, so the values
  // below can come only from the file.
  orva::EngineState::instance().reset();
  // Copied out of the reply, since the reply is a temporary that ends with this statement.
  const json l = ok({{"cmd", "open"}, {"path", (dir_ / "design.orva").string()}})["layers"][0];
  for (const auto& [key, value] : changed.items()) EXPECT_EQ(l[key], value) << key;
  EXPECT_TRUE(l["passes"].is_number_integer());
  EXPECT_TRUE(l["tabCount"].is_number_integer());
}

// For each numeric setting, the two outermost accepted values are stored and read back, and then a
// value just outside each end is refused.
TEST_F(Layers, UpdateLayerTakesBothEndsOfEveryRangeAndNothingBeyond) {
  open({});
  struct Case {
    const char* key;
    // The values outside are close to the ends: 0.0199 for an interval that starts at 0.02, but 0
    // and 21 for passes, where the next whole number is the nearest. The hatch angle excludes its
    // ends, so -180 is refused and -179.999 is the lowest value tried.
    double lowest, highest, below, above;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"speed", 1, 1000000, 0.999, 1000000.001, "\"speed\" must be between 1 and 1000000."},
      {"power", 0, 100, -0.001, 100.001, "\"power\" must be between 0 and 100."},
      {"passes", 1, 20, 0, 21, "\"passes\" must be a whole number from 1 to 20."},
      {"interval", 0.02, 10, 0.0199, 10.001, "\"interval\" must be between 0.02 and 10."},
      {"overscan", 0, 100, -0.001, 100.001, "\"overscan\" must be between 0 and 100."},
      {"hatchAngle", -179.999, 179.999, -180, 180, "\"hatchAngle\" must be above -180 and below 180 degrees."},
      {"minPower", 0, 100, -0.001, 100.001, "\"minPower\" must be between 0 and 100."},
      {"orvaOffset", 0, 2, -0.001, 2.001, "\"orvaOffset\" must be between 0 and 2."},
      {"tabCount", 0, 12, -1, 13, "\"tabCount\" must be a whole number from 0 to 12."},
      {"tabWidth", 0.1, 50, 0.099, 50.001, "\"tabWidth\" must be between 0.1 and 50."},
      {"zStep", 0, 10, -0.001, 10.001, "\"zStep\" must be between 0 and 10."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The values are doubles, so passes arrives as 20.0; a decimal without a fraction is taken as
    // a whole number.
    for (double v : {c.lowest, c.highest}) {
      EXPECT_EQ(error({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", {{c.key, v}}}}), "") << v;
      EXPECT_EQ(snapshot()["layers"][0][c.key], v);
    }
    // Taken after the accepted values, so the layer holds the highest one while the two refusals
    // are tried.
    const json before = snapshot();
    for (double v : {c.below, c.above}) {
      EXPECT_EQ(error({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", {{c.key, v}}}}), c.refusal) << v;
      EXPECT_EQ(snapshot(), before) << v;
    }
  }
}

TEST_F(Layers, LivePowerChangesBetweenBeginAndEndAreOneStep) {
  open({});
  ok({{"cmd", "beginChange"}});
  // The live updates change the view at once, but the history waits for "endChange".
  for (int p : {41, 45, 52, 60}) ok({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", {{"power", p}}}, {"live", true}});
  json v = ok({{"cmd", "endChange"}});
  EXPECT_EQ(v["layers"][0]["power"], 60);
  v = ok({{"cmd", "undo"}});
  // Back to the default of 50 and not to 52, the value before the last live change.
  EXPECT_EQ(v["layers"][0]["power"], 50);
  // Nothing is left to undo, so none of the four live updates made a step of its own.
  EXPECT_FALSE(v["canUndo"].get<bool>());
  // A patch that changes nothing is no step.
  v = ok({{"cmd", "updateLayer"}, {"id", "L1"}, {"patch", {{"power", 50}}}});
  EXPECT_FALSE(v["canUndo"].get<bool>());
}

TEST_F(Layers, ApplyPresetCopiesBurnSettingsAndKeepsTheLayersOwn) {
  open({}, {"L2"});
  // These three values differ from the defaults and from those in the preset, so an overwritten
  // one would show.
  ok({{"cmd", "updateLayer"},
      {"id", "L2"},
      {"patch", {{"name", "Engrave"}, {"colorHex", "#1E88E5"}, {"visible", false}}}});
  // The preset brings its own id, name, colour, visible and output, in conflict with the layer's,
  // to show which keys are passed over.
  json preset = {{"id", "P1"},
                 {"material", "Birch ply"},
                 {"purpose", "Cut"},
                 {"notes", ""},
                 {"settings",
                  {{"id", "L99"},
                   {"name", "Other"},
                   {"colorHex", "#000000"},
                   {"visible", true},
                   {"output", false},
                   {"mode", "line"},
                   {"speed", 300},
                   {"power", 100},
                   {"passes", 2},
                   {"airAssist", true},
                   {"tabCount", 4}}}};
  json v = ok({{"cmd", "applyPreset"}, {"layer", "L2"}, {"preset", preset}});
  const json& l = layerOf(v, "L2");
  EXPECT_EQ(l["id"], "L2");
  EXPECT_EQ(l["name"], "Engrave");
  EXPECT_EQ(l["colorHex"], "#1E88E5");
  EXPECT_EQ(l["visible"], false);
  // The preset says false, but whether a layer is output belongs to the layer and stays true.
  EXPECT_EQ(l["output"], true);
  EXPECT_EQ(l["speed"], 300);
  EXPECT_EQ(l["power"], 100);
  EXPECT_EQ(l["passes"], 2);
  EXPECT_EQ(l["airAssist"], true);
  EXPECT_EQ(l["tabCount"], 4);

  const json before = snapshot();
  // A preset is held to the same ranges as a patch. The other settings in it are valid, yet the
  // snapshot below must be unchanged.
  preset["settings"]["power"] = 250;
  EXPECT_EQ(error({{"cmd", "applyPreset"}, {"layer", "L2"}, {"preset", preset}}),
            "\"power\" must be between 0 and 100.");
  // Here "settings" is missing altogether, which is refused like a value of the wrong type.
  EXPECT_EQ(error({{"cmd", "applyPreset"}, {"layer", "L2"}, {"preset", {{"id", "P"}}}}),
            "\"settings\" must be an object.");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Layers, ColourLayerMovesTheLinesOfThatColourOnly) {
  open({}, {"L2"});
  json d = ok({{"cmd", "design"}});
  // The shape has no revision or rotation, and its lines don't say whether they are closed; the
  // file must open without these. Both colours start on L1.
  d["shapes"] = {{{"id", "art"},
                  {"kind", "drawing"},
                  {"name", "Logo"},
                  {"placement", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}},
                  {"localSize", {10, 10}},
                  {"colours",
                   {{{"hex", "#ff0000"}, {"name", "Red"}, {"paths", 1}, {"layer", "L1"}},
                    {{"hex", "#0000ff"}, {"name", "Blue"}, {"paths", 1}, {"layer", "L1"}}}},
                  {"lines",
                   {{{"points", {0, 0, 10, 0}}, {"layer", "L1"}, {"colour", "#ff0000"}},
                    {{"points", {0, 10, 10, 10}}, {"layer", "L1"}, {"colour", "#0000ff"}}}}}};
  std::ofstream(dir_ / "art.orva") << d.dump();
  ok({{"cmd", "open"}, {"path", (dir_ / "art.orva").string()}});
  // "colourLayer" acts on the selected drawing, so it must be picked first.
  ok({{"cmd", "select"}, {"id", "art"}});
  // The colour is sent in capitals while the drawing has "#ff0000", so letter case must not matter
  // in the match.
  json v = ok({{"cmd", "colourLayer"}, {"colour", "#FF0000"}, {"layer", "L2"}});
  const json& s = shapeOf(v, "art");
  EXPECT_EQ(s["colours"][0]["layer"], "L2");
  EXPECT_EQ(s["colours"][1]["layer"], "L1");
  // The colour list and the lines both hold a layer, so the two have to change together; the blue
  // entries stay on L1.
  EXPECT_EQ(s["lines"][0]["layer"], "L2");
  EXPECT_EQ(s["lines"][1]["layer"], "L1");
  // The order follows the drawing, where the red line comes first, and not the design, where L1
  // stands before L2.
  EXPECT_EQ(s["layers"], json({"L2", "L1"}));
  EXPECT_EQ(error({{"cmd", "colourLayer"}, {"colour", "#00ff00"}, {"layer", "L2"}}),
            "The selected drawing has no colour #00ff00.");
}

TEST_F(Layers, RefusalsSayWhyAndChangeNothing) {
  // With L1 as the only layer, its removal has to be refused. Nothing is selected, which the last
  // case relies on.
  open({{"a"}});
  const json before = snapshot();
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"cmd", "removeLayer"}, {"id", "L1"}}, "A design needs at least one layer."},
      {{{"cmd", "removeLayer"}, {"id", "nope"}}, "There is no layer \"nope\" in the design."},
      {{{"cmd", "currentLayer"}, {"id", "nope"}}, "There is no layer \"nope\" in the design."},
      {{{"cmd", "updateLayer"}, {"id", "nope"}, {"patch", {{"power", 1}}}},
       "There is no layer \"nope\" in the design."},
      {{{"cmd", "updateLayer"}, {"id", "L1"}}, "\"patch\" must be an object."},
      {{{"cmd", "colourLayer"}, {"colour", "#fff000"}, {"layer", "L1"}},
       "Pick the drawing whose colour should change layer."},
  };
  for (const auto& [req, message] : cases) {
    EXPECT_EQ(error(req), message) << req.dump();
    // Compared after each request, so a change would be reported with the command that made it.
    EXPECT_EQ(snapshot(), before) << req.dump();
  }
}

}  // namespace
