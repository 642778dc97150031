// The shape section: placement by numbers with the proportion lock and the
// rotation taken modulo 360, the layer picker, duplicate.
#include <QToolButton>

#include <QLabel>
#include "design/inspector/shape_section.h"
#include "design/switch_row.h"

#include "child.h"
#include "group_row.h"
#include "test_inspector_fixture.h"
#include "toggle_switch.h"

namespace {
// Builds a placement with all five keys, so a case compares the whole object and an edit that
// touches another key shows up.
Json box(double x, double y, double w, double h, double r = 0) {
  return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", r}};
}
}  // namespace

// With the proportions kept, the other side is scaled by the same factor: 40 x 20 set to 80 wide
// becomes 20 * 80 / 40 = 40 high. A side of zero has no ratio to scale by, so only the edited side
// changes. Rotation drops whole turns but keeps its sign: 370 becomes 10 and -400 becomes -40, not
// 320.
TEST(PlacementRule, EditsChangeOnlyTheirKeys) {
  using F = PlacementField;
  struct Case {
    F field;
    double v;
    bool keep;
    Json old, sent;
  } cases[] = {
      {F::width, 80, true, box(1, 2, 40, 20), box(1, 2, 80, 40)},
      {F::height, 10, true, box(1, 2, 40, 20), box(1, 2, 20, 10)},
      {F::width, 80, false, box(1, 2, 40, 20), box(1, 2, 80, 20)},
      {F::height, 5, false, box(1, 2, 40, 20), box(1, 2, 40, 5)},
      {F::width, 30, true, box(0, 0, 0, 20), box(0, 0, 30, 20)},
      {F::height, 30, true, box(0, 0, 20, 0), box(0, 0, 20, 30)},
      {F::x, -12.5, true, box(1, 2, 40, 20), box(-12.5, 2, 40, 20)},
      {F::y, -3, true, box(1, 2, 40, 20), box(1, -3, 40, 20)},
      {F::rotation, 370, true, box(0, 0, 1, 1), box(0, 0, 1, 1, 10)},
      {F::rotation, 720, true, box(0, 0, 1, 1), box(0, 0, 1, 1, 0)},
      {F::rotation, -45, true, box(0, 0, 1, 1), box(0, 0, 1, 1, -45)},
      {F::rotation, -400, true, box(0, 0, 1, 1), box(0, 0, 1, 1, -40)},
  };
  for (const auto& c : cases) EXPECT_EQ(editedPlacement(c.old, c.field, c.v, c.keep), c.sent) << c.sent.dump();
}

class ShapeSectionTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}),
               Json::array({squareShape("s1", "L1", 10, 20, 40, 20)}), Json::array({"s1"}));
  }
  // Looked up again on each call, since loading a design may replace the section and a stored
  // pointer could then dangle.
  ShapeSection* section() const { return static_cast<ShapeSection*>(panel->section("shape s1")); }
  // Reads from the current view each time, so a check after an edit sees what the engine stored
  // rather than what the field shows.
  const Json& placed() const { return shape("s1")["placement"]; }
};

TEST_F(ShapeSectionTest, FieldsShowThePlacement) {
  ASSERT_NE(section(), nullptr);
  EXPECT_EQ(section()->field(PlacementField::x)->box()->text(), "10");
  EXPECT_EQ(section()->field(PlacementField::width)->box()->text(), "40");
  EXPECT_EQ(section()->field(PlacementField::height)->box()->text(), "20");
  EXPECT_EQ(child<GroupRow>(section(), "shapeLayerRow")->titleLabel()->text(), "Layer");
  EXPECT_EQ(child<QComboBox>(section(), "shapeLayer")->currentText(), "Cut");
}

TEST_F(ShapeSectionTest, PlaceAndSizeFieldsMoveAndResizeTheShape) {
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}),
             Json::array({squareShape("s1", "L1", 10, 20, 40, 20)}), Json::array({"s1"}));
  type(section()->field(PlacementField::x), "-5");
  // A decimal comma is accepted like a point, so this is 7.5.
  type(section()->field(PlacementField::y), "7,5");
  EXPECT_DOUBLE_EQ(placed()["x"].get<double>(), -5);
  EXPECT_DOUBLE_EQ(placed()["y"].get<double>(), 7.5);

  type(section()->field(PlacementField::width), "80");  // proportions kept: 80 x 40
  EXPECT_DOUBLE_EQ(placed()["width"].get<double>(), 80);
  EXPECT_DOUBLE_EQ(placed()["height"].get<double>(), 40);
  // The field that was not typed in has to follow as well, or it would show the height from before
  // the scaling.
  EXPECT_EQ(section()->field(PlacementField::height)->box()->text(), "40");
  // The ratio comes from the current size, not the first one: 80 x 40 set to 10 high gives a width
  // of 80 * 10 / 40 = 20.
  type(section()->field(PlacementField::height), "10");
  EXPECT_DOUBLE_EQ(placed()["width"].get<double>(), 20);

  QTest::mouseClick(child<Switch>(child<SwitchRow>(section(), "keepProportions"), "switch"),
                    Qt::LeftButton);  // the lock off
  // The lock is state that the fixture owns and the section's switch writes to, so both are
  // checked.
  EXPECT_FALSE(keep);
  EXPECT_FALSE(child<Switch>(child<SwitchRow>(section(), "keepProportions"), "switch")->isOn());
  // With the lock off the height stays at 10. Scaled from 20 x 10 it would have become 15.
  type(section()->field(PlacementField::width), "30");
  EXPECT_DOUBLE_EQ(placed()["width"].get<double>(), 30);
  EXPECT_DOUBLE_EQ(placed()["height"].get<double>(), 10);
  type(section()->field(PlacementField::height), "0.01");  // raised to the field's minimum
  EXPECT_DOUBLE_EQ(placed()["height"].get<double>(), 0.1);
  EXPECT_EQ(section()->field(PlacementField::height)->box()->text(), "0.1");
}

TEST_F(ShapeSectionTest, RotationIsTakenModulo360) {
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}),
             Json::array({squareShape("s1", "L1", 10, 20, 40, 20)}), Json::array({"s1"}));
  // A typed angle replaces the stored one, so the entries don't add up even though the shape is
  // not reloaded between them.
  for (auto [typed, stored] : {std::pair{"370", 10.0}, {"-400", -40.0}, {"720", 0.0}}) {
    type(section()->field(PlacementField::rotation), typed);
    EXPECT_NEAR(placed()["rotation"].get<double>(), stored, 1e-9) << typed;
  }
}

TEST_F(ShapeSectionTest, LayerPickerMovesTheShape) {
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}),
             Json::array({squareShape("s1", "L1", 10, 20, 40, 20)}), Json::array({"s1"}));
  choose(child<QComboBox>(section(), "shapeLayer"), 1);
  // The shape's list of layers ends up with the new one alone: the pick moves the shape and
  // doesn't add it to a second layer.
  EXPECT_EQ(shape("s1")["layers"], Json::array({"L2"}));
  EXPECT_EQ(child<QComboBox>(section(), "shapeLayer")->currentText(), "Score");
}

TEST_F(ShapeSectionTest, AShapeOnTwoLayersReadsMixed) {
  Json s = squareShape("s1", "L1", 0, 0, 10, 10);
  // The layer belongs to each line, so one more line on L2 is enough to spread the shape over two
  // layers.
  s["lines"].push_back(Json{{"points", {1, 1, 2, 2}}, {"layer", "L2"}, {"closed", false}});
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}), Json::array({s}),
             Json::array({"s1"}));
  EXPECT_EQ(child<GroupRow>(section(), "shapeLayerRow")->titleLabel()->text(), "All colours");
  EXPECT_EQ(child<QComboBox>(section(), "shapeLayer")->currentText(), "Mixed");
  // Two layers plus the entry "Mixed", which stands first and so moves the real layers to the
  // indexes 1 and 2.
  ASSERT_EQ(child<QComboBox>(section(), "shapeLayer")->count(), 3);
  // A copy, because comparing needs the shapes as they were before the pick.
  const Json before = view()["shapes"];
  choose(child<QComboBox>(section(), "shapeLayer"), 0);  // "Mixed" sends nothing
  EXPECT_EQ(view()["shapes"], before);
}

TEST_F(ShapeSectionTest, DuplicateMakesASecondShape) {
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score")}),
             Json::array({squareShape("s1", "L1", 10, 20, 40, 20)}), Json::array({"s1"}));
  child<QToolButton>(section(), "duplicate")->click();
  EXPECT_EQ(view()["shapes"].size(), 2u);
}
