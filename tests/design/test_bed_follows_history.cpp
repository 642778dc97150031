// Undoing or redoing a change of the bed takes the current laser profile, and
// "lasers.json", along with it.
#include <fstream>

#include "child.h"
#include "design/inspector/machine_bed.h"
#include "test_inspector_fixture.h"

namespace {
// The bed is held in three places: the engine's view, the current profile in memory, and that
// profile in "lasers.json". The tests move through the history and check after each step which of
// the three should agree.
class BedHistoryTest : public InspectorTest {
 protected:
  BedSection* section() const { return static_cast<BedSection*>(panel->section("bed")); }
  // The current profile as "lasers.json" holds it.
  Json savedProfile() const {
    // Read from disk on each call, so a change that reached only the profile in memory is caught.
    std::ifstream in(folder / "lasers.json");
    const Json file = Json::parse(in);
    // The list of profiles may sit under "profiles" or be the whole file; both forms are accepted.
    const Json& list = file.is_object() && file.contains("profiles") ? file["profiles"] : file;
    for (const auto& p : list)
      if (p.is_object() && p.value("id", std::string()) == state->profile()["id"]) return p;
    ADD_FAILURE() << "no current profile in lasers.json: " << file.dump();
    return {};
  }
  void expectBedAndProfile(double w, double h, const char* when) {
    EXPECT_EQ(view()["bed"]["width"], w) << when;
    EXPECT_EQ(view()["bed"]["height"], h) << when;
    EXPECT_EQ(state->profile()["bedWidth"], w) << when;
    EXPECT_EQ(state->profile()["bedHeight"], h) << when;
    const Json saved = savedProfile();
    EXPECT_EQ(saved["bedWidth"], w) << when;
    EXPECT_EQ(saved["bedHeight"], h) << when;
  }
};
}  // namespace

TEST_F(BedHistoryTest, UndoAndRedoKeepBedAndProfileTogether) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array());
  const double height = view()["bed"]["height"].get<double>();
  type(child<NumberField>(section(), "bedWidth"), "5");  // raised to the least width, 10
  expectBedAndProfile(10, height, "after 5");
  type(child<NumberField>(section(), "bedWidth"), "400");
  expectBedAndProfile(400, height, "after 400");

  // Goes back to 10, the width the bed really took, and not to the 5 that was typed: each width
  // entry is one step.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  expectBedAndProfile(10, height, "after the undo");
  EXPECT_EQ(child<NumberField>(section(), "bedWidth")->box()->text(), "10");
  ASSERT_EQ(state->run("redo"), std::nullopt);
  expectBedAndProfile(400, height, "after the redo");

  type(child<NumberField>(section(), "maxPower"), "255");
  ASSERT_EQ(state->run("undo"), std::nullopt);
  // Compared with the view because the power before the edit is not known here; the next line
  // rules out that both simply stayed at 255.
  EXPECT_EQ(state->profile()["maxPower"], view()["bed"]["maxPower"]);
  EXPECT_NE(state->profile()["maxPower"], 255);
}

TEST_F(BedHistoryTest, AnUndoOfAnotherEditLeavesTheProfile) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}));
  const Json before = state->profile();
  // Loading a design is a step of its own, so this undo has something to take back that is not a
  // bed edit.
  ASSERT_EQ(state->run("undo"), std::nullopt);  // takes back the loaded design
  EXPECT_EQ(state->profile(), before);
}

TEST_F(BedHistoryTest, UndoAndRedoOverAChoiceOfLaserChooseThatLaserAgainAndKeepEachBed) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array());
  const std::string first = state->currentID();
  const double w = view()["bed"]["width"].get<double>(), h = view()["bed"]["height"].get<double>();
  Json small = AppState::newProfile(300, 200, 255);
  small["name"] = "Small one";
  state->addProfile(small);
  const std::string second = small["id"].get<std::string>();
  // Adding a profile puts it last without choosing it, so the new laser is entry 1 and the first
  // one stays entry 0.
  choose(child<QComboBox>(section(), "laserProfile"), 1);
  ASSERT_EQ(state->currentID(), second);
  expectBedAndProfile(300, 200, "after choosing the small one");

  ASSERT_EQ(state->run("undo"), std::nullopt);
  settle();
  EXPECT_EQ(state->currentID(), first) << "the laser whose bed the design has again";
  expectBedAndProfile(w, h, "after the undo");
  // Guards against the undo writing the restored width into the laser being left: the first laser
  // gets w back, the small one stays at 300.
  EXPECT_EQ(state->profiles()[1]["bedWidth"], 300) << "the small one keeps its own bed";
  EXPECT_EQ(child<QComboBox>(section(), "laserProfile")->currentIndex(), 0);
  // A new step would discard what can be redone, and the redo below would fail.
  EXPECT_TRUE(view()["canRedo"].get<bool>()) << "choosing it again made no step of its own";

  ASSERT_EQ(state->run("redo"), std::nullopt);
  settle();
  EXPECT_EQ(state->currentID(), second);
  expectBedAndProfile(300, 200, "after the redo");
  EXPECT_EQ(state->profiles()[0]["bedWidth"], w);

  // An edit of the chosen laser's bed after the choice goes back first, into that laser.
  type(child<NumberField>(section(), "bedWidth"), "320");
  // Two undos unwind two steps in order: 320 to 300 within the small laser, then from that laser
  // back to the first with its w by h bed.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  settle();
  EXPECT_EQ(state->currentID(), second);
  expectBedAndProfile(300, 200, "after undoing the width");
  ASSERT_EQ(state->run("undo"), std::nullopt);
  settle();
  EXPECT_EQ(state->currentID(), first);
  expectBedAndProfile(w, h, "after undoing the choice");
}

TEST_F(BedHistoryTest, AnUndoOverTheRemovalOfTheLaserInUseLeavesTheOtherLasersBed) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array());
  const std::string first = state->currentID();
  const double w = view()["bed"]["width"].get<double>();
  Json small = AppState::newProfile(300, 200, 255);
  state->addProfile(small);
  state->removeProfile(first);  // the small one takes over with its bed
  settle();
  expectBedAndProfile(300, 200, "after the removal");
  ASSERT_EQ(state->run("undo"), std::nullopt);
  settle();
  // Here the bed and the profile are meant to differ, so expectBedAndProfile does not fit: the
  // design returns to width w, but its laser was removed, and the remaining one keeps 300 in
  // memory and on disk.
  EXPECT_EQ(view()["bed"]["width"], w);
  EXPECT_EQ(state->profile()["bedWidth"], 300) << "no laser takes the bed of one that is gone";
  EXPECT_EQ(savedProfile()["bedWidth"], 300);
}
