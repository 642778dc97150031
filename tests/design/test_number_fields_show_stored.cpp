// After a commit a number field shows what was stored, not what was typed:
// the engine clamps, turns or refuses numbers, and the field still holds the
// focus when its panel rebuilds.
#include <functional>

#include "child.h"
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/machine_bed.h"
#include "design/inspector/shape_section.h"
#include "fmt.h"
#include "test_inspector_fixture.h"

namespace {
// Looks sections up by their key in the panel at each call, as a commit can rebuild it. The casts
// are unchecked, so a key has to belong to the section type named beside it.
class StoredValueTest : public InspectorTest {
 protected:
  // One square on one layer, already selected, so that the shape's section and the layer's
  // settings are both in the panel. The square's x of 12 matters to the typing test below.
  void loadWith(Json layerSettings) {
    loadDesign(Json::array({layerRecord("L1", "Cut", std::move(layerSettings))}),
               Json::array({squareShape("s1", "L1", 12, 20, 10, 10)}), Json::array({"s1"}));
  }
  ShapeSection* shapeSection() const { return static_cast<ShapeSection*>(panel->section("shape s1")); }
  BedSection* bed() const { return static_cast<BedSection*>(panel->section("bed")); }
  LayerSettings* settings() const { return static_cast<LayersSection*>(panel->section("layers"))->settings(); }
};
}  // namespace

TEST_F(StoredValueTest, TheFieldShowsTheStoredValueWhileItKeepsTheFocus) {
  // The field and the stored value are functions because neither exists until the case's design
  // has been loaded.
  struct Case {
    const char* name;
    Json layer;  // the layer's settings, for the rows that show with a mode
    std::function<NumberField*()> field;
    const char* typed;
    std::function<double()> stored;
  };
  const std::vector<Case> cases = {
      {"x far off the bed",
       {},
       [this] { return shapeSection()->field(PlacementField::x); },
       "99999999999",
       [this] { return shape("s1")["placement"]["x"].get<double>(); }},
      {"rotation past a turn",
       {},
       [this] { return shapeSection()->field(PlacementField::rotation); },
       "370",
       [this] { return shape("s1")["placement"]["rotation"].get<double>(); }},
      {"bed height the engine refuses",
       {},
       [this] { return child<NumberField>(bed(), "bedHeight"); },
       "99999999",
       [this] { return view()["bed"]["height"].get<double>(); }},
      {"speed past the fastest",
       {{"mode", "line"}},
       [this] { return static_cast<NumberField*>(settings()->row("speed")); },
       "99999999",
       [this] { return layer("L1")["speed"].get<double>(); }},
      {"hatch angle past a half turn",
       {{"mode", "fill"}},
       [this] { return static_cast<NumberField*>(settings()->row("hatchAngle")); },
       "200",
       [this] { return layer("L1")["hatchAngle"].get<double>(); }},
      {"scan offset past its limit",
       {{"mode", "line"}},
       [this] { return static_cast<NumberField*>(settings()->row("orvaOffset")); },
       "3",
       [this] { return layer("L1")["orvaOffset"].get<double>(); }},
  };
  for (const auto& c : cases) {
    // Cases that don't care about the layer leave it null, and the record builder is given an
    // empty object instead.
    loadWith(c.layer.is_null() ? Json::object() : c.layer);
    NumberField* field = c.field();
    ASSERT_NE(field, nullptr) << c.name;
    field->box()->setFocus();
    // Focus arrives through the event loop, so it is awaited. Without it the case would not test a
    // field that is being edited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->box()->hasFocus(); })) << c.name;
    field->box()->setText(c.typed);
    QTest::keyClick(field->box(), Qt::Key_Return);
    const double stored = c.stored();
    // Guards the case itself: had the engine kept the number as typed, the comparison below would
    // hold even for a field that ignores the stored value.
    ASSERT_NE(fmt(stored), c.typed) << c.name << ": the engine took the number as typed";
    EXPECT_TRUE(field->box()->hasFocus()) << c.name;
    EXPECT_EQ(field->box()->text().toStdString(), fmt(stored)) << c.name;
    // A later rebuild of the panel, the field still focused, keeps saying so.
    (void)state->run("select", Json{{"id", "s1"}});
    EXPECT_EQ(field->box()->text().toStdString(), fmt(stored)) << c.name;
  }
}

TEST_F(StoredValueTest, WhatIsBeingTypedStaysThroughARebuild) {
  loadWith(Json::object());
  NumberField* x = shapeSection()->field(PlacementField::x);
  x->box()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return x->box()->hasFocus(); }));
  // The key lands behind the 12 already in the box, which makes 127. The rebuild that follows must
  // neither put 12 back nor commit early, and Return then stores 127.
  QTest::keyClicks(x->box(), "7");
  (void)state->run("select", Json{{"id", "s1"}});
  EXPECT_EQ(x->box()->text(), "127");
  QTest::keyClick(x->box(), Qt::Key_Return);
  EXPECT_EQ(shape("s1")["placement"]["x"].get<double>(), 127);
  EXPECT_EQ(x->box()->text(), "127");
}

TEST(NumberFieldRule, AFieldNobodyTellsHoldsWhatWasTyped) {
  // A widget needs an application object, and this test has no fixture to create one.
  testApp();
  double got = 0;
  // The callback just records the number and nobody sets the field afterwards, so it must hold on
  // to 3.5 by itself.
  NumberField field("Distance", 2, "mm", 0.01, [&got](double v) { got = v; });
  field.box()->setText("3.5");
  QTest::keyClick(field.box(), Qt::Key_Return);
  EXPECT_EQ(got, 3.5);
  EXPECT_EQ(field.value(), 3.5);
  EXPECT_EQ(field.box()->text(), "3.5");
}
