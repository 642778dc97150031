// The layer settings: each row sends its one key with its limits, the rows
// follow the mode, and a slide of the power slider is one undo step.
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <QLabel>
#include "design/inspector/layer_colour_picker.h"
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/name_field.h"
#include "design/inspector/power_slider.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"

#include "child.h"
#include "group_row.h"
#include "segmented.h"
#include "test_inspector_fixture.h"
#include "toggle_switch.h"

// Drives the rows of the layer editor with keys, clicks and mouse events, and checks what the
// engine then stores for the layer. Most tests begin with loadLayer(), which puts the settings
// under test on the current layer, find a row by its key, act on it and read the result through
// layer("L1"). The slider tests also run "undo" once and expect the starting power, which shows
// how many steps a gesture left behind. The first and last tests do without the engine and check
// the limits and the name box by themselves.
TEST(LayerSettingsRule, SentValuesKeepTheirLimits) {
  // The hatch angle wraps by 180 and keeps its sign: 200 gives 20, -190 gives -10, -30 stays. The
  // others are capped at the top, with orvaOffset at 2, minPower at 100 and zStep at 10, while a
  // speed of 90000 passes unchanged.
  struct Case {
    const char* key;
    double typed, sent;
  } cases[] = {
      {"hatchAngle", 200, 20}, {"hatchAngle", -30, -30}, {"hatchAngle", 180, 0},  {"hatchAngle", -190, -10},
      {"orvaOffset", 3, 2},    {"orvaOffset", 0.4, 0.4}, {"minPower", 150, 100},  {"minPower", 40, 40},
      {"zStep", 12, 10},       {"zStep", 0.5, 0.5},      {"speed", 90000, 90000},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(LayerSettings::sentValue(c.key, c.typed), c.sent) << c.key << " " << c.typed;
  // A remainder of -180 by 180 is negative zero, which EXPECT_DOUBLE_EQ takes as equal to 0. Only
  // the sign bit tells them apart.
  EXPECT_FALSE(std::signbit(LayerSettings::sentValue("hatchAngle", -180)));
}

class LayerSettingsTest : public InspectorTest {
 protected:
  // L1 comes first, and loadDesign() makes the first layer current, so the editor shows L1. L2 is
  // there so that a test can switch away from it.
  void loadLayer(Json settings) {
    loadDesign(Json::array({layerRecord("L1", "Cut", std::move(settings)), layerRecord("L2", "Other")}),
               Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}));
  }
  // Looked up at each call, because the editor is replaced when another layer becomes current.
  LayerSettings* editor() const { return static_cast<LayersSection*>(panel->section("layers"))->settings(); }
  QWidget* row(const std::string& key) const { return editor()->row(key); }
  // isHidden() tells whether the row itself was hidden and doesn't depend on its parents being on
  // screen, as isVisible() would. The key must have a row even when it isn't shown, since the
  // pointer is used unchecked.
  bool shown(const std::string& key) const { return !row(key)->isHidden(); }
};

TEST_F(LayerSettingsTest, NumberRowsCommitTheirKeyWithTheirLimits) {
  struct Case {
    // Besides the mode, this holds whatever makes the row appear: tabWidth gets a tab count, zStep
    // more than one pass, and minPower the grayscale dither.
    Json start;  // the layer's settings before typing
    const char* key;
    const char* typed;
    double stored;
  };
  // Covers the low ends that sentValue() isn't asked about above: a speed of 0 is stored as 1, an
  // interval of 0.001 as 0.02, a tabWidth of 0.01 as 0.1, and negative overscan or offset as 0. A
  // decimal comma is read like a point, so "0,05" is 0.05. The 180 case starts from 45, so that a
  // stored 0 proves the edit arrived.
  const std::vector<Case> cases = {
      {{{"mode", "line"}}, "speed", "2400", 2400},
      {{{"mode", "line"}}, "speed", "0", 1},
      {{{"mode", "fill"}}, "interval", "0,05", 0.05},
      {{{"mode", "fill"}}, "interval", "0.001", 0.02},
      {{{"mode", "image"}}, "overscan", "-3", 0},
      {{{"mode", "fill"}}, "hatchAngle", "200", 20},
      {{{"mode", "fill"}}, "hatchAngle", "-190", -10},
      {{{"mode", "fill"}, {"hatchAngle", 45}}, "hatchAngle", "180", 0},
      {{{"mode", "line"}}, "orvaOffset", "3", 2},
      {{{"mode", "line"}}, "orvaOffset", "-1", 0},
      {{{"mode", "line"}}, "orvaOffset", "0.4", 0.4},
      {{{"mode", "line"}, {"tabCount", 2}}, "tabWidth", "0.01", 0.1},
      {{{"mode", "image"}, {"dither", "grayscale"}}, "minPower", "150", 100},
      {{{"mode", "line"}, {"passes", 3}}, "zStep", "12", 10},
      {{{"mode", "line"}, {"passes", 3}}, "zStep", "1.5", 1.5},
  };
  for (const auto& c : cases) {
    loadLayer(c.start);
    // Stops before typing into a hidden row, where a failure would say little about the limits.
    ASSERT_TRUE(shown(c.key)) << c.key;
    type(static_cast<NumberField*>(row(c.key)), c.typed);
    EXPECT_DOUBLE_EQ(layer("L1")[c.key].get<double>(), c.stored) << c.key << " " << c.typed;
  }
}

TEST_F(LayerSettingsTest, SwitchesSteppersAndChoicesCommitTheirKey) {
  const char* switches[][2] = {{"line", "airAssist"},     {"line", "output"},     {"line", "visible"},
                               {"fill", "bidirectional"}, {"fill", "crossHatch"}, {"image", "invert"}};
  // Each key is paired with a mode in which its switch is of use, as the rows change with the
  // mode.
  for (auto [mode, key] : switches) {
    loadLayer({{"mode", mode}});
    // The defaults are the engine's, so the test expects the opposite of whatever was there
    // instead of a fixed value.
    const bool before = layer("L1")[key] == true;
    QTest::mouseClick(child<Switch>(static_cast<SwitchRow*>(row(key)), "switch"), Qt::LeftButton);
    EXPECT_EQ(layer("L1")[key], !before) << key;
  }

  // Starts both steppers at an end of their range: 12 tabs is the most, so plus is off, and 1 pass
  // is the least, so minus is off.
  loadLayer({{"mode", "line"}, {"tabCount", 12}, {"passes", 1}});
  auto* tabs = static_cast<StepperRow*>(row("tabCount"));
  EXPECT_FALSE(child<QToolButton>(tabs, "plus")->isEnabled());
  child<QToolButton>(tabs, "minus")->click();
  EXPECT_EQ(layer("L1")["tabCount"], 11);
  // The same pointer is used after the click, so a change of value has to update the row in place
  // and not rebuild it.
  EXPECT_EQ(tabs->titleLabel()->text(), "Tabs: 11 per shape");
  auto* passes = static_cast<StepperRow*>(row("passes"));
  EXPECT_FALSE(child<QToolButton>(passes, "minus")->isEnabled());
  child<QToolButton>(passes, "plus")->click();
  EXPECT_EQ(layer("L1")["passes"], 2);
  // The second pass brings this row out without a reload.
  EXPECT_TRUE(shown("zStep"));

  auto* mode = row("mode")->findChild<Segmented*>();
  // Five sixths of the width is the middle of the last of three equal segments: at 300 pixels it
  // is 250, within 200 to 300.
  mode->pickAt(QPoint(mode->width() * 5 / 6, mode->height() / 2));
  EXPECT_EQ(layer("L1")["mode"], "image");
  auto* dither = row("dither")->findChild<QComboBox*>();
  // The item is found by its stored key and not by its label, so wording and order may change.
  choose(dither, dither->findData("grayscale"));
  EXPECT_EQ(layer("L1")["dither"], "grayscale");
  EXPECT_TRUE(shown("minPower"));

  auto* name = static_cast<NameField*>(row("name"));
  // setText() alone sends nothing; the Return below does, and the spaces at both ends are dropped.
  child<QLineEdit>(name, "nameBox")->setText("  Deep cut ");
  QTest::keyClick(child<QLineEdit>(name, "nameBox"), Qt::Key_Return);
  EXPECT_EQ(layer("L1")["name"], "Deep cut");
}

TEST_F(LayerSettingsTest, ColourMenuHasTheTwelveColours) {
  loadLayer({{"mode", "line"}});
  auto* button = row("colorHex")->findChild<LayerColourPicker*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), "Colour");
  std::vector<std::string> shown;
  // Read without aboutToShow, so the entries have to exist before the menu is first opened. Their
  // order counts too, as the trigger below goes by position.
  for (QAction* a : child<QMenu>(button, "colourMenu")->actions()) shown.push_back(a->text().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"#E5383B", "#1E88E5", "#F59E0B", "#2E7D32", "#8E24AA", "#00ACC1",
                                             "#6D4C41", "#D81B60", "#7CB342", "#5E35B1", "#000000", "#757575"}));
  child<QMenu>(button, "colourMenu")->actions()[5]->trigger();
  EXPECT_EQ(layer("L1")["colorHex"], "#00ACC1");
}

TEST_F(LayerSettingsTest, RowsFollowTheMode) {
  const std::vector<std::string> all = {"interval",   "resolution", "overscan", "bidirectional", "hatchAngle",
                                        "crossHatch", "orvaOffset", "tabCount", "tabWidth",      "dither",
                                        "minPower",   "invert",     "zStep"};
  // Collects in the order of the list above, so the expected lists must keep that order as well.
  // Keys missing from that list, such as speed and power, are not looked at.
  auto shownOf = [&] {
    std::vector<std::string> out;
    for (const auto& k : all)
      if (shown(k)) out.push_back(k);
    return out;
  };
  using V = std::vector<std::string>;
  // No tabs and a single pass, so tabWidth and zStep stay hidden although the mode allows them.
  loadLayer({{"mode", "line"}, {"tabCount", 0}, {"passes", 1}});
  EXPECT_EQ(shownOf(), (V{"orvaOffset", "tabCount"}));
  EXPECT_EQ(static_cast<GroupRow*>(row("tabCount"))->titleLabel()->text(), "Tabs: none");
  EXPECT_TRUE(editor()->footnote().startsWith("Orva offset moves cuts out"));
  loadLayer({{"mode", "fill"}, {"passes", 2}, {"interval", 0.1}});
  EXPECT_EQ(shownOf(), (V{"interval", "resolution", "overscan", "bidirectional", "hatchAngle", "crossHatch", "zStep"}));
  EXPECT_TRUE(editor()->footnote().startsWith("Cross-hatch adds"));
  // The resolution is 25.4 mm divided by the interval: 25.4 / 0.1 is 254, and the 0.05 of the next
  // case gives 508.
  EXPECT_EQ(static_cast<QLabel*>(static_cast<GroupRow*>(row("resolution"))->trailing())->text(), "254\u00A0DPI");
  loadLayer({{"mode", "image"}, {"dither", "atkinson"}, {"interval", 0.05}});
  // Atkinson leaves minPower hidden, which grayscale shows.
  EXPECT_EQ(shownOf(), (V{"interval", "resolution", "overscan", "bidirectional", "dither", "invert"}));
  EXPECT_EQ(editor()->footnote(), "");
  EXPECT_EQ(static_cast<QLabel*>(static_cast<GroupRow*>(row("resolution"))->trailing())->text(), "508\u00A0DPI");
  EXPECT_EQ(row("dither")->findChild<QComboBox*>()->currentText(), "Atkinson");
}

TEST_F(LayerSettingsTest, FlagsShowAsStored) {
  loadLayer({{"mode", "line"}, {"visible", false}, {"output", false}});
  EXPECT_FALSE(child<Switch>(static_cast<SwitchRow*>(row("visible")), "switch")->isOn());
  EXPECT_FALSE(child<Switch>(static_cast<SwitchRow*>(row("output")), "switch")->isOn());
  // This row is hidden in line mode but still has to carry the stored flag. It is compared with
  // the engine's value because the settings above don't give one.
  EXPECT_TRUE(child<Switch>(static_cast<SwitchRow*>(row("bidirectional")), "switch")->isOn() ==
              (layer("L1")["bidirectional"] == true));
}

TEST_F(LayerSettingsTest, ASlideOfThePowerSliderIsOneUndoStep) {
  loadLayer({{"mode", "line"}, {"power", 40}});
  auto* powerRow = static_cast<PowerRow*>(row("power"));
  PowerSlider* slider = powerRow->slider();
  EXPECT_EQ(slider->value(), 40);
  EXPECT_EQ(child<QLabel>(powerRow, "powerValue")->text(), "40\u00A0%");

  const int y = slider->height() / 2;
  // Builds the events by hand so that each carries the right button state: left held during press
  // and moves, none at the release.
  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(slider, &e);
  };
  const int w = slider->width();
  send(QEvent::MouseButtonPress, w * 45 / 100, Qt::LeftButton);
  // Moves three pixels at a time from 45 to 65 percent of the width, so the slide passes through
  // many values before it ends.
  for (int x = w * 45 / 100; x <= w * 65 / 100; x += 3) send(QEvent::MouseMove, x, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, w * 65 / 100, Qt::NoButton);
  EXPECT_FALSE(slider->inGesture());
  const int slid = layer("L1")["power"].get<int>();
  // A loose bound, since the exact value depends on how the slider maps pixels. The checks below
  // hold the handle and the label to whatever was stored.
  EXPECT_GT(slid, 50);
  EXPECT_EQ(slider->value(), slid);
  EXPECT_EQ(child<QLabel>(powerRow, "powerValue")->text(), QString("%1\u00A0%").arg(slid));

  // run() returns a refusal, so nullopt means the command was accepted.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(layer("L1")["power"], 40);  // the whole slide, not one step of it
}

TEST_F(LayerSettingsTest, ATapOnThePowerSliderIsOneStepToo) {
  loadLayer({{"mode", "line"}, {"power", 40}});
  PowerSlider* slider = static_cast<PowerRow*>(row("power"))->slider();
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 4, slider->height() / 2));
  EXPECT_GE(layer("L1")["power"].get<int>(), 95);
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(layer("L1")["power"], 40);
  // The stored 40 becomes 41 only if the slider has followed the undo; from the tapped value it
  // would go up to about 100.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(layer("L1")["power"], 41);
}

TEST_F(LayerSettingsTest, AnEditorThatGoesMidSlideStillClosesTheStep) {
  loadLayer({{"mode", "line"}, {"power", 40}});
  PowerSlider* slider = static_cast<PowerRow*>(row("power"))->slider();
  // A press at 80 percent of the width with no release after it, which leaves the gesture open.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(slider->width() * 0.8, slider->height() / 2.0),
                    slider->mapToGlobal(QPointF(slider->width() * 0.8, slider->height() / 2.0)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &press);
  ASSERT_TRUE(slider->inGesture());
  ASSERT_GT(layer("L1")["power"].get<int>(), 60);
  ASSERT_EQ(state->run("currentLayer", Json{{"id", "L2"}}), std::nullopt);  // the editor goes
  // Carries out the deferred deletion of the old editor. The slider pointer must not be used from
  // here on.
  settle();
  // One undo has to reach the slide, although the current layer was changed after it.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(layer("L1")["power"], 40);
}

TEST(NameFieldRule, SubmitTrimsAndLeavingEmptyKeepsTheName) {
  // This test has no fixture, and a QApplication must exist before the first widget is made.
  inspectorApp();
  // Declared before the window, so it outlives the field, whose callback writes to it by
  // reference.
  std::vector<QString> sent;
  QWidget window;
  // Gives the focus somewhere to go when it leaves the name box.
  auto* other = new QLineEdit(&window);
  auto* field = new NameField(
      "Cut", [&](const QString& n) { sent.push_back(n); }, &window);
  field->move(0, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::keyClick(child<QLineEdit>(field, "nameBox"), Qt::Key_Return);  // unchanged: still sent
  child<QLineEdit>(field, "nameBox")->setText("  Score  ");
  QTest::keyClick(child<QLineEdit>(field, "nameBox"), Qt::Key_Return);
  EXPECT_EQ(sent, (std::vector<QString>{"Cut", "Score"}));

  // A widget's hasFocus() is true only in the active window, so the window is activated and waited
  // for first.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  child<QLineEdit>(field, "nameBox")->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLineEdit>(field, "nameBox")->hasFocus(); }));
  child<QLineEdit>(field, "nameBox")->setText("   ");
  other->setFocus();  // leaving an empty box sends nothing and keeps it empty
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(child<QLineEdit>(field, "nameBox")->text(), "   ");
  field->setName("Engrave");  // a name from elsewhere shows while not typing
  EXPECT_EQ(child<QLineEdit>(field, "nameBox")->text(), "Engrave");
}
