// The bed, the job origin, clearing, the bookkeeping of sent jobs and the
// maker library.
#include <set>

#include "doc_fixture.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class Bed : public DocTest {};

TEST_F(Bed, SetBedKeepsThePowerScaleOnNullAndAddsNoStepWhenUnchanged) {
  open({});
  json v = ok({{"cmd", "setBed"}, {"width", 300}, {"height", 200}, {"maxPower", 255}});
  EXPECT_EQ(v["bed"], json({{"width", 300}, {"height", 200}, {"maxPower", 255}}));
  EXPECT_TRUE(v["canUndo"].get<bool>());
  // The width changes too, so this is a real second step, and null leaves the scale at the 255 set
  // before.
  v = ok({{"cmd", "setBed"}, {"width", 310}, {"height", 200}, {"maxPower", nullptr}});
  EXPECT_EQ(v["bed"]["maxPower"], 255);
  ok({{"cmd", "undo"}});
  v = ok({{"cmd", "undo"}});
  // Two undos take back both changes and reach the bed of the new drawing, 400 by 400. Opening a
  // drawing leaves no step of its own to undo.
  EXPECT_EQ(v["bed"]["width"], 400);
  EXPECT_FALSE(v["canUndo"].get<bool>());
  v = ok({{"cmd", "setBed"}, {"width", 400}, {"height", 400}, {"maxPower", 1000}});
  EXPECT_FALSE(v["canUndo"].get<bool>()) << "an unchanged bed is no step";
  EXPECT_TRUE(v["canRedo"].get<bool>()) << "and does not throw away the redo history";

  const json before = snapshot();
  // Each request breaks one rule, and the state is compared after each refusal. The last leaves
  // out the width altogether, which is reported as a wrong type and not as a size out of range.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"cmd", "setBed"}, {"width", 0}, {"height", 200}}, "The bed's width and height must be above zero."},
      {{{"cmd", "setBed"}, {"width", 20000}, {"height", 200}}, "The bed can be at most 10000 mm on each side."},
      {{{"cmd", "setBed"}, {"width", 100}, {"height", 200}, {"maxPower", 0}},
       "The power scale must be above zero and at most 100000."},
      {{{"cmd", "setBed"}, {"height", 200}}, "\"width\" must be a number."},
  };
  for (const auto& [req, message] : cases) {
    EXPECT_EQ(error(req), message) << req.dump();
    EXPECT_EQ(snapshot(), before);
  }
}

// Clearing empties the selection along with the shapes, and with nothing to burn the bounds are
// null rather than a zero box. The layer stays. Undo restores the shapes in their old order and
// the bounds with them.
TEST_F(Bed, ClearIsOneStepThatUndoTakesBack) {
  open({{"a"}, {"b", 20, 0}});
  ok({{"cmd", "selectAll"}});
  json v = ok({{"cmd", "clear"}});
  EXPECT_TRUE(v["shapes"].empty());
  EXPECT_TRUE(v["selection"].empty());
  EXPECT_TRUE(v["burnBounds"].is_null());
  EXPECT_EQ(v["layers"].size(), 1u);
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(ids(v), (std::vector<std::string>{"a", "b"}));
  expectBounds(v["burnBounds"].get<std::vector<double>>(), {0, 0, 30, 10});
}

TEST_F(Bed, BurnBoundsCoverOnlyLayersThatBurn) {
  open({{"a"}, {"b", 50, 50, 10, 10, "", "L2"}}, {"L2"});
  // The patch names just the field to change. With L2 switched off, the bounds shrink from 60 by
  // 60 to a's 10 by 10, yet b is still counted among the shapes.
  json v = ok({{"cmd", "updateLayer"}, {"id", "L2"}, {"patch", {{"output", false}}}});
  expectBounds(v["burnBounds"].get<std::vector<double>>(), {0, 0, 10, 10});
  EXPECT_EQ(v["shapeCounts"], json({{"L1", 1}, {"L2", 1}}));
}

TEST_F(Bed, SentToLaserCountsOnAndUndoNeverTakesTheNumberBack) {
  json d = ok({{"cmd", "design"}});
  d["variables"]["serial"] = 7;
  d["variables"]["serialStep"] = 5;
  d["variables"]["mergeRows"] = {{"Ann"}, {"Bob"}};
  d["variables"]["mergeHeaders"] = {"name"};
  // The temporary stream closes at the end of this statement, so the file is fully written before
  // it is opened below.
  std::ofstream(dir_ / "v.orva") << d.dump();
  ok({{"cmd", "open"}, {"path", (dir_ / "v.orva").string()}});
  // Gives undo and redo a step to work on. Sending a job adds none, so the undo further down
  // reaches this bed change.
  ok({{"cmd", "setBed"}, {"width", 300}, {"height", 300}, {"maxPower", 1000}});
  json v = ok({{"cmd", "sentToLaser"}});
  EXPECT_EQ(v["variables"]["serial"], 12);
  // A comparison in nlohmann::json treats 12 and 12.0 as equal, so the integer type needs its own
  // check.
  EXPECT_TRUE(v["variables"]["serial"].is_number_integer());
  EXPECT_EQ(v["variables"]["row"], 1);
  v = ok({{"cmd", "sentToLaser"}});
  v = ok({{"cmd", "sentToLaser"}});
  // Three jobs at a step of 5 take the serial from 7 through 12 and 17 to 22, while the row goes
  // 1, 2 and then stays at 2.
  EXPECT_EQ(v["variables"]["serial"], 22);
  EXPECT_EQ(v["variables"]["row"], 2) << "all rows used: the row stops at the row count";
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(v["bed"]["width"], 400);
  EXPECT_EQ(v["variables"]["serial"], 22);
  v = ok({{"cmd", "redo"}});
  EXPECT_EQ(v["variables"]["serial"], 22);
  // The file on disk counts on too.
  orva::EngineState::instance().waitForSave();
  // Saving may still be running when the command returns, so the file is read after the wait
  // above.
  json saved = json::parse(std::ifstream(dir_ / "v.orva"));
  EXPECT_EQ(saved["variables"]["serial"], 22);
}

TEST_F(Bed, SetOriginTakesTheNineAnchorsAndTwoModes) {
  open({});
  json v = ok({{"cmd", "setOrigin"}, {"origin", {{"mode", "laserPosition"}, {"anchor", "bottomRight"}}}});
  EXPECT_EQ(v["origin"], json({{"mode", "laserPosition"}, {"anchor", "bottomRight"}}));
  // No anchor is given here, so the one set before is kept.
  v = ok({{"cmd", "setOrigin"}, {"origin", {{"mode", "bed"}}}});
  EXPECT_EQ(v["origin"]["anchor"], "bottomRight");
  const json before = snapshot();
  EXPECT_EQ(error({{"cmd", "setOrigin"}, {"origin", {{"mode", "home"}}}}),
            "The origin's \"mode\" must be \"bed\" or \"laserPosition\".");
  EXPECT_NE(error({{"cmd", "setOrigin"}, {"origin", {{"mode", "bed"}, {"anchor", "centre"}}}}), "");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Bed, MakerLibraryListsMachinesAndChartsWithTheirSources) {
  json lib = ok({{"cmd", "makerLibrary"}});
  ASSERT_TRUE(lib["machines"].is_array());
  ASSERT_TRUE(lib["charts"].is_array());
  EXPECT_GE(lib["machines"].size(), 12u);
  std::set<std::string> keys, kinds;
  for (const auto& m : lib["machines"]) {
    keys.insert(m["brand"].get<std::string>() + " " + m["model"].get<std::string>());
    kinds.insert(m["kind"].get<std::string>());
    EXPECT_FALSE(m["modules"].empty()) << m.dump();
    for (const auto& w : m["modules"]) EXPECT_GT(w.get<double>(), 0);
  }
  // A set drops duplicates, so two machines with the same brand and model would make it smaller
  // than the list.
  EXPECT_EQ(keys.size(), lib["machines"].size()) << "machine keys are unique";
  EXPECT_EQ(kinds, (std::set<std::string>{"co2", "diode"}));
  for (const auto& c : lib["charts"]) {
    EXPECT_FALSE(c["source"].get<std::string>().empty());
    // Every chart belongs to a listed machine and one of its modules.
    bool matches = false;
    // The model "*" stands for any model of the same brand. Modules are compared with a tolerance
    // of 0.01 because they are floating-point numbers.
    for (const auto& m : lib["machines"])
      if (m["brand"] == c["brand"] && (c["model"] == "*" || m["model"] == c["model"]))
        for (const auto& w : m["modules"])
          if (std::abs(w.get<double>() - c["module"].get<double>()) < 0.01) matches = true;
    EXPECT_TRUE(matches) << c["brand"] << " " << c["model"] << " " << c["module"];
    for (const auto& s : c["settings"]) {
      const std::string op = s["operation"];
      EXPECT_TRUE(op == "cut" || op == "score" || op == "engrave") << op;
      EXPECT_GE(s["power"].get<double>(), 0);
      EXPECT_LE(s["power"].get<double>(), 100);
      EXPECT_GT(s["speed"].get<double>(), 0);
      // Passes may be left out, but when given they must be a whole number. An engrave setting,
      // unlike a cut or score, must also carry an interval.
      if (s.contains("passes")) {
        EXPECT_TRUE(s["passes"].is_number_integer());
      }
      if (op == "engrave") {
        EXPECT_TRUE(s.contains("interval")) << s.dump();
      }
    }
  }
  // Asking again must give the same library, so reading it has no effect on later answers.
  EXPECT_EQ(ok({{"cmd", "makerLibrary"}}), lib);
}

}  // namespace
