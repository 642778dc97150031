// A wheel over the inspector's controls scrolls the panel and never changes a
// value: the drop-downs and sliders pass it on to the column under them.
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <functional>

#include "child.h"
#include "design/font_list.h"
#include "design/inspector/job_origin_section.h"
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/machine_bed.h"
#include "design/inspector/power_slider.h"
#include "design/inspector/shape_section.h"
#include "design/sheet_slider.h"
#include "panel_style.h"
#include "test_inspector_fixture.h"

namespace {
// One notch of a mouse wheel over the middle of `target`, as the window
// system delivers it: a spontaneous event, which Qt hands on to the parents
// when the widget under the pointer ignores it.
void wheelOver(QWidget* target, int notches) {
  const QPointF local = QRectF(target->rect()).center();
  QWheelEvent event(local, QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::sendEvent(target, &event);
}

// What a control shows as its value.
int valueOf(QWidget* control) {
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentIndex();
  if (auto* slider = qobject_cast<QSlider*>(control)) return slider->value();
  ADD_FAILURE() << "no value to read";
  return -1;
}
}  // namespace

// Each kind of control the panels use, in a scrolling column of its own.
TEST(WheelRule, ControlsPassTheWheelToTheirColumn) {
  testApp();
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
  };
  const std::vector<Case> cases = {
      {"drop-down",
       [] {
         QComboBox* box = inspector::dropDown();
         box->addItems({"One", "Two", "Three"});
         box->setCurrentIndex(1);
         return box;
       }},
      {"font list",
       [] {
         auto* fonts = new FontList;
         fonts->setFamilies({"A", "B", "C"});
         fonts->setCurrentIndex(1);
         return fonts;
       }},
      {"sheet slider",
       [] {
         return new SheetSlider(
             0, 10, 100, 5, [](double) {}, [] {});
       }},
      {"power slider",
       [] {
         auto* s = new PowerSlider;
         s->setValue(50);
         return s;
       }},
  };
  for (const auto& c : cases) {
    QScrollArea area;
    area.resize(300, 200);
    auto* column = new QWidget;
    auto* lines = new QVBoxLayout(column);
    lines->addSpacing(150);
    QWidget* control = c.make();
    lines->addWidget(control);
    lines->addSpacing(600);
    area.setWidget(column);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.verticalScrollBar()->setValue(100);
    const int before = valueOf(control);
    wheelOver(control, -1);
    EXPECT_EQ(valueOf(control), before) << c.name;
    EXPECT_GT(area.verticalScrollBar()->value(), 100) << c.name << ": the column did not scroll";
    wheelOver(control, 2);
    EXPECT_EQ(valueOf(control), before) << c.name;
  }
}

class InspectorWheelTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    // A second laser, so the profile picker has somewhere to go.
    state->addProfile(AppState::newProfile(600, 400, 1000));
    loadDesign(Json::array({layerRecord("L1", "Cut", {{"mode", "image"}}), layerRecord("L2", "Other")}),
               Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}), Json::array({"s1"}));
    // As short as a window of 560 points leaves the panel: the column scrolls.
    window->resize(420, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->verticalScrollBar()->maximum() > 0; }));
  }

  // Scrolls the panel so `control` is in view, then turns the wheel over it.
  void wheelThrough(QWidget* control, const char* name) {
    ASSERT_NE(control, nullptr) << name;
    panel->ensureWidgetVisible(control, 0, 120);
    settle();
    const QPoint middle = control->mapTo(panel->viewport(), control->rect().center());
    ASSERT_TRUE(panel->viewport()->rect().contains(middle)) << name;
    const Json design = Engine::shared().call("design");
    const Json profiles = state->profiles();
    const bool couldUndo = view()["canUndo"] == true;
    const int value = valueOf(control);
    const int scrolled = panel->verticalScrollBar()->value();
    // Down when there is room below, else up.
    const int notches = scrolled < panel->verticalScrollBar()->maximum() ? -1 : 1;
    wheelOver(control, notches);
    EXPECT_EQ(valueOf(control), value) << name;
    EXPECT_EQ(Engine::shared().call("design"), design) << name;
    EXPECT_EQ(state->profiles(), profiles) << name;
    EXPECT_EQ(view()["canUndo"] == true, couldUndo) << name << ": the wheel left an undo step";
    EXPECT_NE(panel->verticalScrollBar()->value(), scrolled) << name << ": the panel did not scroll";
  }
};

TEST_F(InspectorWheelTest, DropDownsOfThePanelScrollIt) {
  auto* origin = static_cast<JobOriginSection*>(panel->section("jobOrigin"));
  auto* bed = static_cast<BedSection*>(panel->section("bed"));
  auto* shape = static_cast<ShapeSection*>(panel->section("shape s1"));
  auto* layers = static_cast<LayersSection*>(panel->section("layers"));
  ASSERT_TRUE(origin && bed && shape && layers && layers->settings());
  wheelThrough(child<QComboBox>(origin, "originMode"), "job origin");
  wheelThrough(child<QComboBox>(bed, "laserProfile"), "laser profile");
  wheelThrough(child<QComboBox>(shape, "shapeLayer"), "shape's layer");
  wheelThrough(layers->settings()->row("dither")->findChild<QComboBox*>(), "dither");
}

TEST_F(InspectorTest, PickingAShapeWhileScrolledDownShowsItsSection) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}),
             Json::array({squareShape("s1", "L1", 0, 0, 10, 10), squareShape("s2", "L1", 20, 0, 10, 10)}));
  window->resize(420, 480);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->verticalScrollBar()->maximum() > 0; }));
  for (const char* id : {"s1", "s2"}) {
    panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
    ASSERT_EQ(state->run("select", Json{{"id", id}}), std::nullopt);
    QWidget* shown = panel->section(std::string("shape ") + id);
    ASSERT_NE(shown, nullptr);
    const int top = shown->mapTo(panel->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0) << id << ": the section lies above the view";
    EXPECT_LT(top, panel->viewport()->height()) << id;
  }
}
