// The job origin and bed sections: the anchors, the bed fields and profiles,
// the read from the laser, clearing the design.
#include <QAction>
#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPushButton>

#include <QLabel>
#include "design/action_row.h"
#include "design/inspector/job_origin_section.h"
#include "design/inspector/machine_bed.h"
#include "fmt.h"

#include "child.h"
#include "test_inspector_fixture.h"

// With the mode "bed" the sentence has no anchor in it; with "laserPosition" it spells the anchor
// out in words, "bottomRight" becoming "the bottom right of the job".
TEST(OriginRule, FootnoteNamesTheAnchor) {
  EXPECT_EQ(originFootnote("bed", "topLeft"), "Burns exactly where it is drawn. Home the laser first.");
  EXPECT_EQ(originFootnote("laserPosition", "center"),
            "Put the material anywhere, move the laser to it, frame, then start: the centre of the job (the red "
            "cross) burns where the laser is.");
  EXPECT_NE(originFootnote("laserPosition", "bottomRight").find("the bottom right of the job"), std::string::npos);
  // The order counts as much as the names: the anchors run row by row from the top left, which
  // puts the centre at index 4. The button test below relies on that index.
  std::vector<std::string> names;
  for (const auto& a : anchors()) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"topLeft", "top", "topRight", "left", "center", "right", "bottomLeft",
                                             "bottom", "bottomRight"}));
}

// The length is pi times the object's diameter, rounded to one decimal: 80 gives 251.3 and 10
// gives 31.4. A missing diameter counts as 80. With the rotary off, or no rotary entry at all,
// there is no note rather than an empty one. The space before the unit is a no-break space, so a
// plain one in the expected text would not match.
TEST(BedRule, RotaryNoteShowsTheCircumference) {
  EXPECT_EQ(rotaryNote(Json{{"rotary", {{"enabled", true}, {"objectDiameter", 80}}}}),
            "Rotary on: Y burns round the object (251.3\u00A0mm)");
  EXPECT_EQ(rotaryNote(Json{{"rotary", {{"enabled", true}}}}), "Rotary on: Y burns round the object (251.3\u00A0mm)");
  EXPECT_EQ(rotaryNote(Json{{"rotary", {{"enabled", true}, {"objectDiameter", 10}}}}),
            "Rotary on: Y burns round the object (31.4\u00A0mm)");
  EXPECT_EQ(rotaryNote(Json{{"rotary", {{"enabled", false}, {"objectDiameter", 80}}}}), std::nullopt);
  EXPECT_EQ(rotaryNote(Json::object()), std::nullopt);
}

class OriginTest : public InspectorTest {
 protected:
  // The section is looked up by key on each call and cast without a check, so the key must go on
  // naming a JobOriginSection.
  JobOriginSection* section() const { return static_cast<JobOriginSection*>(panel->section("jobOrigin")); }
};

TEST_F(OriginTest, ModeAndAnchorsGoToTheDesign) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array(), Json::array(),
             {{"origin", {{"mode", "bed"}, {"anchor", "topRight"}}}});
  // On the bed the anchor has no effect on the footnote, so the grid of anchors is hidden, but the
  // stored "topRight" has to survive for the switch of mode that follows.
  EXPECT_TRUE(child<QWidget>(section(), "originGrid")->isHidden());
  EXPECT_EQ(section()->footnote(), "Burns exactly where it is drawn. Home the laser first.");

  choose(child<QComboBox>(section(), "originMode"), 1);
  EXPECT_EQ(view()["origin"], (Json{{"mode", "laserPosition"}, {"anchor", "topRight"}}));
  EXPECT_FALSE(child<QWidget>(section(), "originGrid")->isHidden());
  // Exactly the button of the stored anchor is marked, and the other eight must not be.
  for (auto* b : section()->buttons()) EXPECT_EQ(b->chosen(), std::string(b->anchor()) == "topRight");

  // buttons() and anchors() are paired by index, so a change to the order of one needs the same
  // change in the other.
  for (size_t i = 0; i < anchors().size(); ++i) {
    section()->buttons()[i]->click();
    EXPECT_EQ(view()["origin"]["anchor"], anchors()[i].name);
    EXPECT_EQ(view()["origin"]["mode"], "laserPosition");
    EXPECT_TRUE(section()->buttons()[i]->chosen());
    EXPECT_EQ(section()->buttons()[i]->toolTip(), anchors()[i].label);
  }
  section()->buttons()[4]->click();
  EXPECT_TRUE(section()->footnote().contains("the centre of the job (the red cross)"));

  // Going back to the bed changes the mode alone: the anchor stays at "center", the last one
  // clicked, though its grid is hidden again.
  choose(child<QComboBox>(section(), "originMode"), 0);
  EXPECT_EQ(view()["origin"], (Json{{"mode", "bed"}, {"anchor", "center"}}));
  EXPECT_TRUE(child<QWidget>(section(), "originGrid")->isHidden());
}

class BedTest : public InspectorTest {
 protected:
  BedSection* section() const { return static_cast<BedSection*>(panel->section("bed")); }
};

namespace {
// A laser whose read answers when the test triggers the gate.
using Gate = QAction;

// The coroutine is suspended until the action is triggered, which lets a test do things in the
// middle of a read. The empty result stands for a read without an error message. The gate is held
// by pointer and must outlive the read.
QCoro::Task<std::optional<std::string>> waitFor(Gate* gate) {
  co_await qCoro(gate, &QAction::triggered);
  co_return std::nullopt;
}

// A file that can't be opened gives an empty string, so a search in the result then fails instead
// of the read itself.
std::string readAllText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four functions are, in order: whether a laser is connected, the read, the bed size and the
// power scale. Bed and power are captured by value and are ready from the start, so only the gate
// decides when a read ends. An empty power stands for a laser that reports no scale.
LaserReadout gatedLaser(Gate* gate, QSizeF bed, std::optional<double> power) {
  return {[] { return true; }, [gate] { return waitFor(gate); }, [bed] { return std::optional<QSizeF>(bed); },
          [power] { return power; }};
}
}  // namespace

TEST_F(BedTest, FieldsShowTheBedAndCommitIntoEngineAndProfile) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array());
  const Json bed = view()["bed"];
  EXPECT_EQ(child<NumberField>(section(), "bedWidth")->box()->text().toStdString(), fmt(bed["width"].get<double>()));
  const double power = state->profile()["maxPower"].get<double>();

  // One commit has to reach two places, the engine's bed and the stored profile, and must leave
  // the height and the power scale as they were.
  type(child<NumberField>(section(), "bedWidth"), "5");  // raised to 10
  EXPECT_EQ(view()["bed"]["width"], 10);
  EXPECT_EQ(view()["bed"]["height"], bed["height"]);
  EXPECT_EQ(state->profile()["bedWidth"], 10);
  EXPECT_EQ(state->profile()["maxPower"], power);

  type(child<NumberField>(section(), "maxPower"), "255");
  EXPECT_EQ(view()["bed"]["maxPower"], 255);
  EXPECT_EQ(state->profile()["maxPower"], 255);
  // The second commit must build on the first: sending a bed remembered from before would bring
  // the old width back.
  EXPECT_EQ(view()["bed"]["width"], 10);
}

TEST_F(BedTest, ARefusedBedStaysOutOfTheProfile) {
  // The whole profile is compared, since a bed the engine refuses must leave no trace in it.
  // Otherwise the profile and the engine would disagree about the machine.
  const Json before = state->profile();
  type(child<NumberField>(section(), "bedWidth"), "50000");
  EXPECT_EQ(state->profile(), before);
}

TEST_F(BedTest, ChoosingAProfileSendsItsBed) {
  // The arguments are width, height and power scale, as the bed expected below shows.
  Json other = AppState::newProfile(300, 200, 255);
  other["name"] = "Small one";
  state->addProfile(other);
  ASSERT_EQ(child<QComboBox>(section(), "laserProfile")->count(), 2);
  EXPECT_EQ(child<QComboBox>(section(), "laserProfile")->itemText(1), "Small one");
  // Adding a profile only lengthens the list. Choosing it here makes it the current one, sends its
  // bed to the engine and refills the fields.
  choose(child<QComboBox>(section(), "laserProfile"), 1);
  EXPECT_EQ(state->currentID(), other["id"]);
  EXPECT_EQ(view()["bed"], (Json{{"width", 300}, {"height", 200}, {"maxPower", 255}}));
  EXPECT_EQ(child<NumberField>(section(), "bedWidth")->box()->text(), "300");
  EXPECT_EQ(child<QComboBox>(section(), "laserProfile")->currentIndex(), 1);
}

TEST_F(BedTest, NotConnectedDimsTheReadAndExplains) {
  EXPECT_EQ(section()->footnote(), "Connect on the Laser tab to read the size from the machine.");
  EXPECT_LT(child<ActionRow>(section(), "readFromLaser")->drawnOpacity(), 1.0);
  // The dimmed row is bypassed by calling the method directly: it has to check the connection
  // itself, report the problem and not be left in the reading state.
  section()->readFromLaser();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !problems.empty(); }));
  EXPECT_EQ(problems.front(), "Connect to the laser on the Laser tab first.");
  EXPECT_FALSE(section()->reading());
}

TEST_F(BedTest, ReadFromTheLaserSetsTheBedOfTheProfileInUse) {
  Gate gate;
  section()->setReadout(gatedLaser(&gate, QSizeF(500, 350), std::nullopt));
  // refresh() makes the section ask the new readout whether a laser is connected, which is what
  // lights the row and changes the footnote.
  section()->refresh();
  EXPECT_EQ(child<ActionRow>(section(), "readFromLaser")->drawnOpacity(), 1.0);
  EXPECT_TRUE(section()->footnote().startsWith("Reads the bed size and power scale from the laser."));
  const Json power = state->profile()["maxPower"];
  // The call returns while the read is still waiting at the gate, so the busy state can be checked
  // before the trigger lets it finish.
  section()->readFromLaser();
  EXPECT_TRUE(section()->reading());
  EXPECT_LT(child<ActionRow>(section(), "readFromLaser")->drawnOpacity(), 1.0);
  gate.trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section()->reading(); }));
  EXPECT_EQ(view()["bed"]["width"], 500);
  EXPECT_EQ(view()["bed"]["height"], 350);
  EXPECT_EQ(state->profile()["bedWidth"], 500);
  EXPECT_EQ(state->profile()["maxPower"], power);  // no power scale reported: kept
}

TEST_F(BedTest, AReadFinishingAfterAProfileSwitchWritesOnlyItsOwnProfile) {
  const std::string first = state->profile()["id"];
  Json other = AppState::newProfile(300, 200, 255);
  state->addProfile(other);
  Gate gate;
  section()->setReadout(gatedLaser(&gate, QSizeF(640, 480), 1000.0));
  section()->readFromLaser();
  // The order is the point of the test: the read starts under the first profile, the switch comes
  // while it waits, and only then does the gate open. The result must go to the profile that was
  // in use at the start.
  state->useProfile(other["id"]);  // the user picks another laser while the first one answers
  // Taken after the switch, so it holds the bed of the second laser, which the late answer must
  // not replace.
  const Json bedNow = view()["bed"];
  gate.trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section()->reading(); }));

  const Json& profiles = state->profiles();
  // The profiles are told apart by id, so the test doesn't depend on the order in which the list
  // keeps them.
  const Json& a = profiles[0]["id"] == first ? profiles[0] : profiles[1];
  const Json& b = profiles[0]["id"] == first ? profiles[1] : profiles[0];
  EXPECT_EQ(a["bedWidth"], 640);
  EXPECT_EQ(a["bedHeight"], 480);
  EXPECT_EQ(a["maxPower"], 1000);
  EXPECT_EQ(b["bedWidth"], 300);
  EXPECT_EQ(b["maxPower"], 255);
  EXPECT_EQ(state->currentID(), other["id"]);
  EXPECT_EQ(view()["bed"], bedNow);  // the engine keeps the bed of the laser now in use
  // The new width must also be in the saved file, not just in memory, although the profile it
  // belongs to is no longer the current one.
  EXPECT_NE(readAllText(folder / "lasers.json").find("640"), std::string::npos);
}

TEST_F(BedTest, ClearAsksFirstAndUndoBringsTheShapesBack) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}));
  // The box is a window of its own, so it is searched among the top-level widgets. Asking for a
  // visible one skips a box that was answered but still exists.
  auto dialog = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "clearDialog" && w->isVisible()) return static_cast<QMessageBox*>(w);
    return static_cast<QMessageBox*>(nullptr);
  };
  auto buttonOf = [](QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) return b;
    return static_cast<QAbstractButton*>(nullptr);
  };
  section()->confirmClear();
  // This works because confirmClear() returns with the question still open. A call that blocked
  // until the answer would never get to the click below.
  QMessageBox* box = dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Remove every shape?");
  EXPECT_EQ(box->informativeText(), "Undo brings them back.");
  buttonOf(box, "Cancel")->click();
  EXPECT_EQ(view()["shapes"].size(), 1u);
  // Lets the first box finish closing before the question is asked again.
  settle();

  section()->confirmClear();
  box = dialog();
  ASSERT_NE(box, nullptr);
  buttonOf(box, "Clear")->click();
  EXPECT_TRUE(view()["shapes"].empty());
  // Clearing has to be a single undo step, as the question promises: one undo brings the shape
  // back.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(view()["shapes"].size(), 1u);
}
