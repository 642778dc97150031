// Tools for one picked shape: centre on the bed, the array sheet in its two
// modes and the offset outline sheet, against the real engine.
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

#include "child.h"
#include "design/action_row.h"
#include "design/bed_viewport.h"
#include "design/inspector/array_sheet.h"
#include "design/inspector/offset_sheet.h"
#include "design/inspector/shape_tools_section.h"
#include "design/modal_sheet.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "footnote.h"
#include "group_row.h"
#include "segmented.h"
#include "test_inspector_fixture.h"

namespace {
// A shape of open strokes, and optionally one closed outline among them.
Json strokes(const std::string& id, const std::string& layer, bool oneClosed) {
  Json s = squareShape(id, layer, 10, 10, 20, 20);
  // Two crossing diagonals. Both are open, unless the flag closes the second.
  s["lines"] = Json::array({Json{{"points", {0, 0, 20, 20}}, {"layer", layer}, {"closed", false}},
                            Json{{"points", {0, 20, 20, 0}}, {"layer", layer}, {"closed", oneClosed}}});
  // Closing a two-point line would enclose nothing, so the closed case gets a third corner and
  // becomes a triangle.
  if (oneClosed) s["lines"][1]["points"] = {0, 0, 20, 0, 20, 20};
  return s;
}

// Three points on one line, closed: an outline that encloses nothing.
Json flatOutline(const std::string& id, const std::string& layer) {
  Json s = squareShape(id, layer, 10, 10, 20, 20);
  // The closed flag is set although the area is zero, so the outline counts as closed for the
  // panel's row but is refused by the engine. The refused-offset test below needs just that
  // difference.
  s["lines"] = Json::array({Json{{"points", {0, 0, 10, 10, 20, 20}}, {"layer", layer}, {"closed", true}}});
  return s;
}
}  // namespace

// Inward distances are negative for the engine, while the message gives the size without a sign
// and names the side in words. With no message from the engine the sentence is built here; a
// message that is present is passed on.
TEST(OffsetRule, SignAndWords) {
  EXPECT_EQ(offsetDistance(2, false), 2);
  EXPECT_EQ(offsetDistance(2, true), -2);
  EXPECT_EQ(offsetProblem(5, true, std::nullopt), "Nothing is left after moving the outline 5 mm inward.");
  EXPECT_EQ(offsetProblem(5, true, "Nothing is left after moving the outline 5 mm inward."),
            "Nothing is left after moving the outline 5 mm inward.");
  // An outward outline never vanishes: it was refused, and the engine says why.
  EXPECT_EQ(offsetProblem(5, false, "Only closed outlines can be offset."), "Only closed outlines can be offset.");
  EXPECT_EQ(offsetProblem(0.25, false, std::nullopt), "Nothing is left after moving the outline 0.25 mm outward.");
}

// Bounds are left, lower edge, width and height, with y growing upward. The radius is measured
// from the middle of the shape, not from its lower edge: 10 + 20 / 2 = 20 across and 50 + 20 / 2 -
// 30 = 30 up.
TEST(CircleRule, CentreLiesRadiusBelowTheShape) {
  EXPECT_EQ(circleCentre(Json{{"bounds", {10, 50, 20, 20}}}, 30), QPointF(20, 30));
  EXPECT_EQ(circleCentre(Json{{"bounds", {-10, 0, 4, 2}}}, 1), QPointF(-8, 0));
}

class ShapeToolsTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    loadDesign(layers(), Json::array({squareShape("s", "L1", 10, 50, 20, 20)}), Json::array({"s"}));
  }
  static Json layers() { return Json::array({layerRecord("L1", "Cut")}); }
  // The key holds the shape's id, so a test that loads a shape with another id has to pass that
  // id.
  ShapeToolsSection* tools(const std::string& id = "s") const {
    return static_cast<ShapeToolsSection*>(panel->section("tools " + id));
  }
  // Null while no sheet is open, which is what the tests wait for after closing one.
  ModalSheet* sheet() const { return window->findChild<ModalSheet*>(); }
  template <class W>
  W* in(const char* name) const {
    // A closed sheet and an unknown name both give null, so the pointer has to be checked before
    // use.
    return sheet() ? sheet()->findChild<W*>(name) : nullptr;
  }
  // Checks that the row has an action before clicking, so a disabled row is reported as such and
  // not as a missing sheet. The ASSERT_ macros return from the function they stand in, which is
  // why this helper has to return void.
  void open(ActionRow* row) {
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->hasAction());
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
  }
  void make() {
    ASSERT_NE(sheet(), nullptr);
    sheet()->confirm();
    // The sheet goes away only after the confirm has run its course, so the tests look at the
    // shapes and the problems once it is gone.
    ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  }
  static void pick(Segmented* choice, int segment) {
    ASSERT_NE(choice, nullptr);
    // Aims at the middle of a segment: 200 wide with two segments gives 100 each, and segment 1 is
    // hit at 150.
    const int w = choice->width() / choice->segmentCount();
    choice->pickAt(QPoint(w * segment + w / 2, choice->height() / 2));
  }
  static void press(QToolButton* button, int times = 1) {
    // A disabled button ignores clicks, so a test may press more often than the limit allows and
    // then check where the value stopped.
    for (int i = 0; i < times; ++i) QTest::mouseClick(button, Qt::LeftButton);
  }
  // The order is that of the view, with the shape that was there first ahead of what was made from
  // it. The tests below pick results by index and depend on this.
  std::vector<BedRect> allBounds() const {
    std::vector<BedRect> out;
    for (const auto& s : view()["shapes"]) out.push_back(boundsOf(s));
    return out;
  }
};

TEST_F(ShapeToolsTest, RowsAndTheOffsetNeedsAClosedOutline) {
  ASSERT_NE(tools(), nullptr);
  EXPECT_TRUE(child<ActionRow>(tools(), "centreOnBed")->hasAction());
  EXPECT_TRUE(child<ActionRow>(tools(), "array")->hasAction());
  EXPECT_TRUE(child<ActionRow>(tools(), "offsetOutline")->hasAction());
  loadDesign(layers(), Json::array({strokes("o", "L1", false)}), Json::array({"o"}));
  // With open strokes alone the row stays in place, without an action and dimmed. One closed line
  // among them is enough to bring it back.
  EXPECT_FALSE(child<ActionRow>(tools("o"), "offsetOutline")->hasAction());
  EXPECT_LT(child<ActionRow>(tools("o"), "offsetOutline")->drawnOpacity(), 1.0);
  loadDesign(layers(), Json::array({strokes("o", "L1", true)}), Json::array({"o"}));
  EXPECT_TRUE(child<ActionRow>(tools("o"), "offsetOutline")->hasAction());
  // Lines that did not change come from the state's cache, not the view.
  ASSERT_EQ(state->run("select", Json{{"id", "o"}}), std::nullopt);
  EXPECT_TRUE(child<ActionRow>(tools("o"), "offsetOutline")->hasAction());
}

TEST_F(ShapeToolsTest, CentreOnTheBedCentresBothWaysAndOneUndoTakesItBack) {
  // The bed size is read from the view, so the test holds for whatever bed the fixture starts
  // with. The 10 in the expected corners is half of the 20 mm square.
  const double W = view()["bed"]["width"].get<double>(), H = view()["bed"]["height"].get<double>();
  QTest::mouseClick(child<ActionRow>(tools(), "centreOnBed"), Qt::LeftButton);
  EXPECT_EQ(boundsOf(shape("s")), (BedRect{W / 2 - 10, H / 2 - 10, W / 2 + 10, H / 2 + 10}));
  // One click, one undo: never a shape left centred one way only.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  // BedRect holds two corners rather than a size, so the square with bounds [10, 50, 20, 20] reads
  // {10, 50, 30, 70}.
  EXPECT_EQ(boundsOf(shape("s")), (BedRect{10, 50, 30, 70}));
}

TEST_F(ShapeToolsTest, OffsetOutwardAndInward) {
  open(child<ActionRow>(tools(), "offsetOutline"));
  auto* distance = in<NumberField>("offsetDistance");
  auto* side = in<Segmented>("offsetSide");
  ASSERT_TRUE(distance && side);
  EXPECT_EQ(distance->box()->text(), "2");
  EXPECT_EQ(distance->minimum(), 0.01);
  // The value of the control is the inward flag itself, so false means outward.
  EXPECT_EQ(side->value(), false);
  EXPECT_EQ(side->label(0), "Outward");
  EXPECT_EQ(side->label(1), "Inward");
  EXPECT_EQ(sheet()->confirmButton()->text(), "Make");
  make();
  ASSERT_EQ(view()["shapes"].size(), 2u);
  // The original stays first and the outline is added after it, 2 mm further out on each side: 10
  // - 2, 50 - 2, 30 + 2, 70 + 2.
  EXPECT_EQ(allBounds()[1], (BedRect{8, 48, 32, 72}));

  // Starts over with a single picked shape, so that the count and the index below mean the same as
  // in the first half.
  loadDesign(layers(), Json::array({squareShape("s", "L1", 10, 50, 20, 20)}), Json::array({"s"}));
  open(child<ActionRow>(tools(), "offsetOutline"));
  pick(in<Segmented>("offsetSide"), 1);
  EXPECT_EQ(in<Segmented>("offsetSide")->value(), true);
  type(in<NumberField>("offsetDistance"), "3");
  make();
  ASSERT_EQ(view()["shapes"].size(), 2u);
  // The 3 mm are taken off each side: 10 + 3 and 50 + 3, 30 - 3 and 70 - 3.
  EXPECT_EQ(allBounds()[1], (BedRect{13, 53, 27, 67}));
  EXPECT_TRUE(problems.empty());
}

TEST_F(ShapeToolsTest, OffsetSheetStartsFromItsDefaultsEachTime) {
  open(child<ActionRow>(tools(), "offsetOutline"));
  pick(in<Segmented>("offsetSide"), 1);
  // Below the minimum, so the field raises it to 0.01 and shows that.
  type(in<NumberField>("offsetDistance"), "0,001");
  EXPECT_EQ(in<NumberField>("offsetDistance")->box()->text(), "0.01");
  QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
  // The old sheet must be gone before the next one opens, or the lookups could find the fields of
  // the wrong one.
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  EXPECT_EQ(view()["shapes"].size(), 1u);
  open(child<ActionRow>(tools(), "offsetOutline"));
  EXPECT_EQ(in<NumberField>("offsetDistance")->box()->text(), "2");
  EXPECT_EQ(in<Segmented>("offsetSide")->value(), false);
}

TEST_F(ShapeToolsTest, OffsetThatLeavesNothingIsTold) {
  open(child<ActionRow>(tools(), "offsetOutline"));
  pick(in<Segmented>("offsetSide"), 1);
  // Anything past 10 mm leaves nothing of a 20 mm square, since the sides move in from both ends.
  type(in<NumberField>("offsetDistance"), "15");
  make();
  EXPECT_EQ(view()["shapes"].size(), 1u);
  // The exact list also shows that the failure is told once and not twice.
  EXPECT_EQ(problems, std::vector<std::string>{"Nothing is left after moving the outline 15 mm inward."});
}

TEST_F(ShapeToolsTest, RefusedOutwardOffsetSaysWhyNotInward) {
  loadDesign(layers(), Json::array({flatOutline("f", "L1")}), Json::array({"f"}));
  // The row opens because the line is flagged as closed. The refusal comes only when the engine
  // looks at the outline, and its own words must reach the user in place of "Nothing is left".
  open(child<ActionRow>(tools("f"), "offsetOutline"));
  type(in<NumberField>("offsetDistance"), "5");
  make();
  EXPECT_EQ(view()["shapes"].size(), 1u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "Only closed outlines can be offset; the selection has none.");
}

TEST_F(ShapeToolsTest, GridArrayWithItsLimits) {
  open(child<ActionRow>(tools(), "array"));
  EXPECT_EQ(sheet()->confirmButton()->text(), "Make");
  auto* mode = in<Segmented>("arrayMode");
  auto* columns = in<StepperRow>("arrayColumns");
  auto* rows = in<StepperRow>("arrayRows");
  ASSERT_TRUE(mode && columns && rows);
  EXPECT_EQ(mode->value(), "grid");
  EXPECT_EQ(columns->titleLabel()->text(), "Columns: 3");
  EXPECT_EQ(rows->titleLabel()->text(), "Rows: 2");
  EXPECT_EQ(in<NumberField>("arrayGapX")->box()->text(), "2");
  EXPECT_EQ(in<NumberField>("arrayGapY")->box()->text(), "2");
  EXPECT_FALSE(in<QWidget>("arrayColumns")->isHidden());
  // The controls of both modes exist at the same time, and the mode only decides which of them
  // show.
  EXPECT_FALSE(in<StepperRow>("arrayCount")->isVisible());

  // Starts at 3, so two clicks reach the lower limit of 1 and the other three do nothing.
  press(child<QToolButton>(columns, "minus"), 5);
  EXPECT_EQ(columns->titleLabel()->text(), "Columns: 1");
  EXPECT_FALSE(child<QToolButton>(columns, "minus")->isEnabled());
  // From 1, 49 clicks reach the upper limit of 50 and the rest are ignored. The button for the
  // other direction has to come back to life.
  press(child<QToolButton>(columns, "plus"), 60);
  EXPECT_EQ(columns->titleLabel()->text(), "Columns: 50");
  EXPECT_FALSE(child<QToolButton>(columns, "plus")->isEnabled());
  EXPECT_TRUE(child<QToolButton>(columns, "minus")->isEnabled());
  press(child<QToolButton>(rows, "plus"), 60);
  EXPECT_EQ(rows->titleLabel()->text(), "Rows: 50");
  EXPECT_FALSE(child<QToolButton>(rows, "plus")->isEnabled());

  press(child<QToolButton>(columns, "minus"), 48);  // 2 across
  press(child<QToolButton>(rows, "minus"), 49);     // 1 up
  EXPECT_EQ(columns->titleLabel()->text(), "Columns: 2");
  EXPECT_FALSE(child<QToolButton>(rows, "minus")->isEnabled());
  // The gap is added to the shape's own width: 20 - 5 = 15 from one copy to the next, so the
  // second starts at 10 + 15 = 25.
  type(in<NumberField>("arrayGapX"), "-5");
  make();
  // The picked shape is the bottom-left one; a negative gap overlaps them.
  ASSERT_EQ(view()["shapes"].size(), 2u);
  EXPECT_EQ(allBounds()[0], (BedRect{10, 50, 30, 70}));
  EXPECT_EQ(allBounds()[1], (BedRect{25, 50, 45, 70}));
}

TEST_F(ShapeToolsTest, CircleArrayGoesRoundACentreBelowTheShape) {
  open(child<ActionRow>(tools(), "array"));
  pick(in<Segmented>("arrayMode"), 1);
  auto* count = in<StepperRow>("arrayCount");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->isVisible());
  EXPECT_FALSE(in<QWidget>("arrayColumns")->isVisible());
  EXPECT_EQ(count->titleLabel()->text(), "Copies in all: 6");
  EXPECT_EQ(in<NumberField>("arrayRadius")->box()->text(), "30");
  EXPECT_EQ(in<NumberField>("arrayRadius")->minimum(), 1);
  EXPECT_EQ(in<SwitchRow>("arrayRotate")->titleLabel()->text(), "Turn each copy");
  auto* note = in<Footnote>("arrayCircleNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "Copies go round a circle whose centre is 30 mm below the shape.");
  // The note shows the value the field settled on, so 0.5 reads as the minimum of 1. It must
  // follow each commit, as it is the sheet's description of where the circle lies.
  type(in<NumberField>("arrayRadius"), "0.5");
  EXPECT_EQ(note->text(), "Copies go round a circle whose centre is 1 mm below the shape.");
  type(in<NumberField>("arrayRadius"), "12,5");
  EXPECT_EQ(note->text(), "Copies go round a circle whose centre is 12.5 mm below the shape.");
  type(in<NumberField>("arrayRadius"), "30");

  // From 6 down to the limit of 2, then up to the limit of 72, so that the 68 clicks below leave
  // four copies.
  press(child<QToolButton>(count, "minus"), 10);
  EXPECT_EQ(count->titleLabel()->text(), "Copies in all: 2");
  EXPECT_FALSE(child<QToolButton>(count, "minus")->isEnabled());
  press(child<QToolButton>(count, "plus"), 80);
  EXPECT_EQ(count->titleLabel()->text(), "Copies in all: 72");
  EXPECT_FALSE(child<QToolButton>(count, "plus")->isEnabled());
  press(child<QToolButton>(count, "minus"), 68);  // four in all
  make();
  // Bounds [10, 50, 20, 20] round [20, 30]: the copy half way round sits at
  // the same distance below the centre.
  ASSERT_EQ(view()["shapes"].size(), 4u);
  const auto b = allBounds();
  // The shape's middle is at (20, 60). Half a turn round (20, 30) takes it to (20, 0), so its
  // corner lies at (10, -10).
  EXPECT_NEAR(b[2].left, 10, 1e-9);
  EXPECT_NEAR(b[2].top, -10, 1e-9);
  // The quarter turns: 30 to either side of the centre.
  EXPECT_NEAR(b[1].top + 10, 30, 1e-9);
  // The 10 is half the square, which turns a corner into a middle. A quarter turn brings the
  // middle level with the centre, at y = 30.
  EXPECT_NEAR(b[3].top + 10, 30, 1e-9);
  // Taking the smaller and the larger of the two makes the check hold whichever way round the
  // copies go: the middles lie at 20 - 30 = -10 and 20 + 30 = 50.
  EXPECT_NEAR(std::min(b[1].left, b[3].left) + 10, -10, 1e-9);
  EXPECT_NEAR(std::max(b[1].left, b[3].left) + 10, 50, 1e-9);
}

TEST_F(ShapeToolsTest, SwitchingModesKeepsTheGridValues) {
  open(child<ActionRow>(tools(), "array"));
  press(child<QToolButton>(in<StepperRow>("arrayColumns"), "plus"));
  type(in<NumberField>("arrayGapY"), "7");
  pick(in<Segmented>("arrayMode"), 1);
  // Changes a value in the other mode as well, so the switches back and forth show that each mode
  // keeps its own.
  press(child<QToolButton>(in<StepperRow>("arrayCount"), "plus"));
  pick(in<Segmented>("arrayMode"), 0);
  EXPECT_EQ(in<StepperRow>("arrayColumns")->titleLabel()->text(), "Columns: 4");
  EXPECT_EQ(in<StepperRow>("arrayRows")->titleLabel()->text(), "Rows: 2");
  EXPECT_EQ(in<NumberField>("arrayGapY")->box()->text(), "7");
  pick(in<Segmented>("arrayMode"), 1);
  EXPECT_EQ(in<StepperRow>("arrayCount")->titleLabel()->text(), "Copies in all: 7");
  QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  EXPECT_EQ(view()["shapes"].size(), 1u);
  open(child<ActionRow>(tools(), "array"));
  // Values last as long as the sheet does: after a cancel, both the mode and the columns are back
  // at their defaults.
  EXPECT_EQ(in<Segmented>("arrayMode")->value(), "grid");
  EXPECT_EQ(in<StepperRow>("arrayColumns")->titleLabel()->text(), "Columns: 3");
}

TEST_F(ShapeToolsTest, ArrayIsMadeOfTheSheetsShape) {
  loadDesign(layers(), Json::array({squareShape("s", "L1", 10, 50, 20, 20), squareShape("t", "L1", 100, 100, 5, 5)}),
             Json::array({"s"}));
  open(child<ActionRow>(tools(), "array"));
  // The engine's selection moves on while the sheet is open.
  ASSERT_EQ(state->run("select", Json{{"id", "t"}}), std::nullopt);
  // The sheet must use the shape it was opened for. If it followed the selection, the copies would
  // be made of the 5 mm square.
  make();
  ASSERT_EQ(view()["shapes"].size(), 7u);
  // Three columns by two rows make six, and the other shape makes seven, so index 6 is the last
  // copy. The step is 20 + 2 = 22: 10 + 2 * 22 = 54 across and 50 + 22 = 72 up.
  EXPECT_EQ(allBounds()[6], (BedRect{54, 72, 74, 92}));  // third column, second row of the 20 mm square
}

TEST_F(ShapeToolsTest, Screenshots) {
  open(child<ActionRow>(tools(), "offsetOutline"));
  // Pending layout and paint events are handled first, so the picture shows the sheet as it ends
  // up.
  QCoreApplication::processEvents();
  shotOf(child<QWidget>(sheet(), "sheetPanel"), "sheet-offset", folder);
  QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  open(child<ActionRow>(tools(), "array"));
  QCoreApplication::processEvents();
  shotOf(child<QWidget>(sheet(), "sheetPanel"), "sheet-array-grid", folder);
  pick(in<Segmented>("arrayMode"), 1);
  // The marker of the control slides to the new segment. Waiting for the animation to stop keeps
  // the picture from catching it half way, which would differ from run to run.
  auto* slide = in<Segmented>("arrayMode")->findChild<QVariantAnimation*>();
  ASSERT_NE(slide, nullptr);
  ASSERT_TRUE(waitFor([&] { return slide->state() == QAbstractAnimation::Stopped; }));
  shotOf(child<QWidget>(sheet(), "sheetPanel"), "sheet-array-circle", folder);
  QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  shotOf(tools(), "inspector-shape-tools", folder);
}
