// The layers section: summaries, the list with its set-aside layers, adding,
// picking and deleting layers.
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>

#include <QLabel>
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/layer_labels.h"
#include "group_row.h"

#include "child.h"
#include "test_inspector_fixture.h"

// Checks the layers list against the engine's view: which layers get a row, what each row says,
// and what a click on it does. The fixture turns the rows into a short list of names that can be
// compared whole. Clicks go to the real widgets, and the outcome is read both from view() and from
// the section, which is looked up again after each change. Widgets that should vanish are held in
// a QPointer and tested after settle(), because their deletion is deferred.
TEST(LayerSummary, PartsInOrder) {
  // The dither comes after the mode for images, and passes are named only above 1. A missing
  // "output" counts as off and reads "not burning". An unknown dither leaves its part empty but
  // keeps both separators. Power is cut down, so 25.9 reads 25.
  struct Case {
    Json layer;
    std::string summary;
  } cases[] = {
      {{{"mode", "line"}, {"speed", 1200}, {"power", 80}, {"passes", 1}, {"output", true}},
       "Line \u00B7 1200\u00A0mm/min \u00B7 80\u00A0%"},
      {{{"mode", "image"},
        {"dither", "floydSteinberg"},
        {"speed", 3000},
        {"power", 25.9},
        {"passes", 2},
        {"output", false}},
       "Image \u00B7 Floyd\u2013Steinberg \u00B7 3000\u00A0mm/min \u00B7 25\u00A0% \u00B7 2\u00A0passes \u00B7 not "
       "burning"},
      {{{"mode", "fill"}, {"speed", 1500.25}, {"power", 30}, {"passes", 1}, {"output", true}},
       "Fill \u00B7 1500.25\u00A0mm/min \u00B7 30\u00A0%"},
      {{{"mode", "image"}, {"dither", "mystery"}, {"speed", 100}, {"power", 5}, {"passes", 1}, {"output", true}},
       "Image \u00B7  \u00B7 100\u00A0mm/min \u00B7 5\u00A0%"},
      {{{"mode", "line"}, {"speed", 100}, {"power", 5}, {"passes", 1}},
       "Line \u00B7 100\u00A0mm/min \u00B7 5\u00A0% \u00B7 not burning"},
  };
  for (const auto& c : cases) EXPECT_EQ(layerSummary(c.layer), c.summary) << c.layer.dump();
  std::vector<std::string> labels;
  // The order is checked along with the labels, as the choices are listed in it.
  for (const auto& [key, label] : ditherChoices()) labels.push_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Threshold", "Ordered", "Floyd\u2013Steinberg", "Atkinson", "Jarvis",
                                              "Stucki", "Grayscale"}));
}

class LayersTest : public InspectorTest {
 protected:
  LayersSection* section() const { return static_cast<LayersSection*>(panel->section("layers")); }
  // Gives one entry per known row from top to bottom: a layer by its name, the fold of unused
  // layers by its title in brackets, and the add row as "+". A widget of another kind is passed
  // over, so a stray row would not show up here.
  std::vector<std::string> rowNames() const {
    std::vector<std::string> out;
    for (QWidget* w : section()->rows()) {
      // Gives null for a row that isn't a LayerRow; the other two kinds are then told apart by
      // comparing pointers with the named children.
      if (auto* row = qobject_cast<LayerRow*>(w)) out.push_back(row->name().toStdString());
      else if (w == child<GroupRow>(section(), "notUsed"))
        out.push_back(QString("[%1]").arg(child<GroupRow>(section(), "notUsed")->titleLabel()->text()).toStdString());
      else if (w == child<QWidget>(section(), "addLayerRow")) out.push_back("+");
    }
    return out;
  }
  // Clicks 20 pixels from the left edge at half height, so the widget must be wider than that. A
  // null widget fails the helper, not the whole test at once.
  static void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, button, {}, QPoint(20, w->height() / 2));
  }
  // L1 is first and therefore current once loaded, whether or not a shape is on it.
  const Json threeLayers =
      Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Score"), layerRecord("L3", "Engrave")});
};

TEST_F(LayersTest, WithoutShapesEveryLayerIsListed) {
  loadDesign(threeLayers, Json::array());
  // With no shapes at all nothing is set aside; otherwise all three layers would be folded away.
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Cut", "Score", "Engrave", "+"}));
  EXPECT_EQ(section()->rowFor("L2")->countText(), "empty");
}

TEST_F(LayersTest, LayersWithoutShapesAreSetAsideAndFold) {
  loadDesign(threeLayers, Json::array({squareShape("s1", "L2", 0, 0, 10, 10), squareShape("s2", "L2", 20, 0, 5, 5)}));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Score", "[Not used: Cut, Engrave]", "+"}));
  EXPECT_EQ(section()->rowFor("L2")->countText(), "2\u00A0shapes");
  // The current layer (Cut) holds nothing: no row shows it, its settings do.
  ASSERT_NE(section()->settings(), nullptr);
  EXPECT_EQ(section()->settings()->layerId(), "L1");

  // The first click unfolds the unused layers below their title, and the second folds them again.
  // The row is looked up for each click, as the list may have been rebuilt in between.
  click(child<GroupRow>(section(), "notUsed"));
  EXPECT_TRUE(section()->showUnused());
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Score", "[Not used: Cut, Engrave]", "Cut", "Engrave", "+"}));
  click(child<GroupRow>(section(), "notUsed"));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Score", "[Not used: Cut, Engrave]", "+"}));
}

TEST_F(LayersTest, OneShapeReadsSingular) {
  loadDesign(threeLayers, Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}));
  EXPECT_EQ(section()->rowFor("L1")->countText(), "1\u00A0shape");
}

TEST_F(LayersTest, TappingARowMakesItCurrentAndShowsItsSettings) {
  loadDesign(threeLayers, Json::array());
  // A QPointer turns null when its object is deleted, which shows that the old editor is really
  // gone and not merely hidden.
  QPointer<LayerSettings> before = section()->settings();
  click(section()->rowFor("L3"));
  EXPECT_EQ(view()["currentLayer"], "L3");
  EXPECT_TRUE(section()->rowFor("L3")->isCurrent());
  EXPECT_FALSE(section()->rowFor("L1")->isCurrent());
  ASSERT_NE(section()->settings(), nullptr);
  EXPECT_EQ(section()->settings()->layerId(), "L3");
  // Without this the old editor could still be waiting for its deferred deletion.
  settle();
  EXPECT_TRUE(before.isNull());
}

TEST_F(LayersTest, AddLayerAddsOneAndMakesItCurrent) {
  loadDesign(threeLayers, Json::array());
  click(child<QWidget>(section(), "addLayerRow"));
  ASSERT_EQ(view()["layers"].size(), 4u);
  // The engine picks the new layer's id, so it is read from the end of the list and not written
  // out here.
  EXPECT_EQ(view()["currentLayer"], view()["layers"][3]["id"]);
  // Four layers and the add row.
  EXPECT_EQ(rowNames().size(), 5u);
}

TEST_F(LayersTest, DeletingALayerMovesItsShapesToTheFirst) {
  loadDesign(threeLayers, Json::array({squareShape("s1", "L1", 0, 0, 10, 10), squareShape("s2", "L3", 20, 0, 5, 5)}));
  QPointer<LayerRow> row = section()->rowFor("L3");
  click(row, Qt::RightButton);
  QMenu* menu = nullptr;
  // A popup is a top-level window and no child of the panel, so it is searched for by name among
  // all of them, and waited for. The visibility check passes over a menu that is already closed.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "layerMenu" && w->isVisible()) menu = static_cast<QMenu*>(w);
    return menu != nullptr;
  }));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Delete");
  menu->actions()[0]->trigger();
  // Triggering an action from code doesn't close its menu, so the test does it.
  menu->close();
  ASSERT_EQ(view()["layers"].size(), 2u);
  // s2 was on L3 alone, so it now lists only L1, and L1 counts two shapes.
  EXPECT_EQ(shape("s2")["layers"], Json::array({"L1"}));
  EXPECT_EQ(section()->rowFor("L1")->countText(), "2\u00A0shapes");
  settle();
  EXPECT_TRUE(row.isNull());
}

TEST_F(LayersTest, WithOneLayerARightClickOffersNothing) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array());
  click(section()->rowFor("L1"), Qt::RightButton);
  // Lets a menu that was about to open do so; otherwise the check below could pass too early.
  QCoreApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->objectName() == "layerMenu" && w->isVisible());
  EXPECT_EQ(view()["layers"].size(), 1u);
}

TEST_F(LayersTest, HiddenLayerNameIsGreyAndCurrentIsSemibold) {
  loadDesign(Json::array({layerRecord("L1", "Cut"), layerRecord("L2", "Ghost", {{"visible", false}})}), Json::array());
  // Finds a row's label by its text, so the test depends on neither object names nor layout. A
  // missing text gives null, which is asserted before use.
  const auto label = [&](const char* row, const QString& text) -> QLabel* {
    for (auto* l : section()->rowFor(row)->findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  };
  QLabel* ghost = label("L2", "Ghost");
  QLabel* cut = label("L1", "Cut");
  ASSERT_NE(ghost, nullptr);
  ASSERT_NE(cut, nullptr);
  // The theme's grey, the one its summary shows in, and black when visible.
  EXPECT_EQ(ghost->palette().color(QPalette::WindowText), OrvaColour::secondaryText);
  EXPECT_EQ(cut->palette().color(QPalette::WindowText), OrvaColour::text);
  EXPECT_EQ(ghost->font().weight(), QFont::Normal);
  // Cut is the first layer and so the current one; Ghost is neither current nor visible.
  EXPECT_EQ(cut->font().weight(), QFont::DemiBold);
}

// A wrapping line may break between the parts of a summary, never between a
// number and its unit: no text in the panel holds a digit, a breaking space
// and a unit.
TEST_F(LayersTest, NumbersKeepTheirUnitsOnTheirLine) {
  // Three passes, a power and a layer with two shapes put several kinds of number and unit into
  // the panel.
  loadDesign(Json::array({layerRecord("L1", "Photo", {{"mode", "image"}, {"passes", 3}, {"power", 45}}),
                          layerRecord("L2", "Cut")}),
             Json::array({squareShape("s1", "L1", 10, 20, 40, 20), squareShape("s2", "L2", 60, 20, 40, 20),
                          squareShape("s3", "L2", 60, 60, 40, 20)}));
  const QRegularExpression split("[0-9] (%|mm|DPI|passes|shapes?|s\\b|min|h\\b)");
  int checked = 0;
  for (QLabel* label : panel->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    ++checked;
    EXPECT_FALSE(split.match(label->text()).hasMatch()) << label->text().toStdString();
  }
  // Guards against a pass with nothing examined, should the labels no longer be found.
  EXPECT_GT(checked, 10);
}
