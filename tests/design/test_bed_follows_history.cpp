// Undoing or redoing a change of the bed takes the current laser profile, and
// "lasers.json", along with it.
#include <fstream>

#include "design/inspector/machine_bed.h"
#include "test_inspector_fixture.h"

namespace {
class BedHistoryTest : public InspectorTest {
 protected:
  BedSection* section() const { return static_cast<BedSection*>(panel->section("bed")); }
  // The current profile as "lasers.json" holds it.
  Json savedProfile() const {
    std::ifstream in(folder / "lasers.json");
    const Json file = Json::parse(in);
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
  type(section()->widthField(), "5");  // raised to the least width, 10
  expectBedAndProfile(10, height, "after 5");
  type(section()->widthField(), "400");
  expectBedAndProfile(400, height, "after 400");

  ASSERT_EQ(state->run("undo"), std::nullopt);
  expectBedAndProfile(10, height, "after the undo");
  EXPECT_EQ(section()->widthField()->box()->text(), "10");
  ASSERT_EQ(state->run("redo"), std::nullopt);
  expectBedAndProfile(400, height, "after the redo");

  type(section()->powerField(), "255");
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(state->profile()["maxPower"], view()["bed"]["maxPower"]);
  EXPECT_NE(state->profile()["maxPower"], 255);
}

TEST_F(BedHistoryTest, AnUndoOfAnotherEditLeavesTheProfile) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}));
  const Json before = state->profile();
  ASSERT_EQ(state->run("undo"), std::nullopt);  // takes back the loaded design
  EXPECT_EQ(state->profile(), before);
}
