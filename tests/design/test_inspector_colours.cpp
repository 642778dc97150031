// The colours of an imported drawing: one row per colour with its path count
// and its layer's burn settings, and the menu that moves it to another layer.
#include <QMenu>

#include "child.h"
#include "design/inspector/colour_row.h"
#include "design/inspector/colours_section.h"
#include "design/layer_labels.h"
#include "group_card.h"
#include "test_inspector_fixture.h"

namespace {
// Loads a design with one drawing of three colours, then checks that the section's rows and the
// engine's view tell the same story. Each test reaches the widgets through section() and row(),
// which look them up afresh, since a command or a new design may replace them. A change goes in
// through the row's menu action and comes back through layerOf(), which reads the engine's shape.
// The menu's aboutToShow has to be emitted before its actions are read or triggered.
Json colour(const std::string& name, const std::string& hex, long long paths, const std::string& layer) {
  return Json{{"name", name}, {"hex", hex}, {"paths", paths}, {"layer", layer}};
}
}  // namespace

TEST(ColourRowText, PathsAndLayerLine) {
  struct Case {
    long long paths;
    const char* title;
  } cases[] = {
      {0, "Red \u00B7 0 paths"}, {1, "Red \u00B7 1 path"}, {2, "Red \u00B7 2 paths"}, {12, "Red \u00B7 12 paths"}};
  // Only a count of exactly 1 takes the singular, so 0 reads "0 paths".
  for (const auto& c : cases) EXPECT_EQ(colourTitle("Red", c.paths), c.title);
  // Power is cut down to a whole percent, not rounded: 49.9 gives 49, and 0.99 below gives 0.
  // Speed keeps its fraction, as 1200.5 shows.
  EXPECT_EQ(colourLayerLine(Json{{"mode", "fill"}, {"speed", 3000}, {"power", 49.9}}),
            "Fill \u00B7 3000 mm/min \u00B7 49 %");
  EXPECT_EQ(colourLayerLine(Json{{"mode", "line"}, {"speed", 1200.5}, {"power", 100}}),
            "Line \u00B7 1200.5 mm/min \u00B7 100 %");
  EXPECT_EQ(colourLayerLine(Json{{"mode", "image"}, {"speed", 800}, {"power", 0.99}}),
            "Image \u00B7 800 mm/min \u00B7 0 %");
}

class ColoursSectionTest : public InspectorTest {
 protected:
  // The base SetUp comes first, because loadDesign() needs the application state it makes. Blue
  // points at a layer id that layers() doesn't hold, which gives the tests a colour without a
  // layer. The drawing is passed as the selection too.
  void SetUp() override {
    InspectorTest::SetUp();
    Json drawing = squareShape("d", "L1", 10, 10, 40, 40);
    drawing["colours"] = Json::array({colour("Red", "#ff0000", 1, "L1"), colour("Blue", "#0000ff", 0, "gone"),
                                      colour("Green", "#00aa00", 12, "L2")});
    loadDesign(layers(), Json::array({drawing}), Json::array({"d"}));
  }
  static Json layers() {
    return Json::array({layerRecord("L1", "Cut", {{"mode", "line"}, {"speed", 1200}, {"power", 80}}),
                        layerRecord("L2", "Engrave", {{"mode", "fill"}, {"speed", 3000}, {"power", 49.9}})});
  }
  // The key is "colours " plus the shape's id. The cast is unchecked, so tests assert that the
  // result isn't null before they lean on it.
  ColoursSection* section() const { return static_cast<ColoursSection*>(panel->section("colours d")); }
  ColourRow* row(size_t i) const { return section()->rows().at(i); }
  // The menu's entries as it opens: name and whether it is checked.
  static std::vector<std::pair<std::string, bool>> entries(ColourRow* row) {
    // Emitting the signal by hand runs what is connected to it without putting a popup on the
    // screen.
    emit child<QMenu>(row, "colourLayerMenu")->aboutToShow();
    std::vector<std::pair<std::string, bool>> out;
    for (QAction* a : child<QMenu>(row, "colourLayerMenu")->actions())
      out.emplace_back(a->text().toStdString(), a->isChecked());
    return out;
  }
  // Compares the whole action text with the name, so it suits names without "&". FAIL() leaves
  // only this helper; the calling test goes on.
  static void choose(ColourRow* row, const QString& layerName) {
    emit child<QMenu>(row, "colourLayerMenu")->aboutToShow();
    for (QAction* a : child<QMenu>(row, "colourLayerMenu")->actions())
      if (a->text() == layerName) return a->trigger();
    FAIL() << "no entry " << layerName.toStdString();
  }
  std::string layerOf(size_t i) const { return shape("d")["colours"][i]["layer"].get<std::string>(); }
};

TEST_F(ColoursSectionTest, OneRowPerColourInTheListsOrder) {
  ASSERT_NE(section(), nullptr);
  ASSERT_EQ(section()->rows().size(), 3u);
  EXPECT_EQ(child<GroupCard>(section(), "coloursCard")->rowCount(), 3);
  EXPECT_EQ(row(0)->title(), "Red \u00B7 1 path");
  EXPECT_EQ(row(0)->layerLine(), "Line \u00B7 1200 mm/min \u00B7 80 %");
  EXPECT_EQ(row(0)->layerName(), "Cut");
  EXPECT_EQ(row(0)->toolTip(), "Layer for Red");
  EXPECT_EQ(row(2)->title(), "Green \u00B7 12 paths");
  EXPECT_EQ(row(2)->layerLine(), "Fill \u00B7 3000 mm/min \u00B7 49 %");
  EXPECT_EQ(row(2)->layerName(), "Engrave");
  // A colour whose layer is gone: no second line, no layer name.
  EXPECT_EQ(row(1)->title(), "Blue \u00B7 0 paths");
  EXPECT_EQ(row(1)->layerLine(), "");
  EXPECT_EQ(row(1)->layerName(), "");
  using E = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(entries(row(0)), (E{{"Cut", true}, {"Engrave", false}}));
  // With its layer missing, Blue has no entry checked, rather than falling back to the first.
  EXPECT_EQ(entries(row(1)), (E{{"Cut", false}, {"Engrave", false}}));
}

TEST_F(ColoursSectionTest, ChoosingALayerMovesTheColour) {
  choose(row(0), "Engrave");
  EXPECT_EQ(layerOf(0), "L2");
  EXPECT_EQ(row(0)->layerName(), "Engrave");
  EXPECT_EQ(row(0)->layerLine(), "Fill \u00B7 3000 mm/min \u00B7 49 %");
  using E = std::vector<std::pair<std::string, bool>>;
  // The menu is opened again to see that the check mark moved along with the colour.
  EXPECT_EQ(entries(row(0)), (E{{"Cut", false}, {"Engrave", true}}));
  // The colour whose layer was missing takes one as any other.
  choose(row(1), "Cut");
  EXPECT_EQ(layerOf(1), "L1");
  EXPECT_EQ(row(1)->layerName(), "Cut");
  // auto makes a copy here, so the comparison holds even when the engine's view is replaced by the
  // command.
  EXPECT_FALSE(row(1)->layerLine().isEmpty());
  // The layer it already has is sent again, and changes nothing.
  const auto before = view()["shapes"];
  choose(row(2), "Engrave");
  EXPECT_EQ(view()["shapes"], before);
}

// Replaces the design from SetUp. An empty colour list still gives a section, only without rows.
TEST_F(ColoursSectionTest, AnEmptyListGivesAnEmptyCard) {
  Json drawing = squareShape("d", "L1", 10, 10, 40, 40);
  drawing["colours"] = Json::array();
  loadDesign(layers(), Json::array({drawing}), Json::array({"d"}));
  ASSERT_NE(section(), nullptr);
  EXPECT_TRUE(section()->rows().empty());
  // Runs pending deleteLater() calls, so that rows of the earlier design are gone before the card
  // is counted.
  settle();
  EXPECT_EQ(child<GroupCard>(section(), "coloursCard")->rowCount(), 0);
}

TEST_F(ColoursSectionTest, Screenshot) {
  QCoreApplication::processEvents();
  const QImage image = shotOf(section(), "inspector-colours", folder);
  EXPECT_GT(image.height(), 150);
}

// Menus read a lone "&" as the mark of a shortcut; a layer's name keeps its own.
TEST_F(ColoursSectionTest, ALayerNameWithAnAmpersandShowsAsTypedInTheMenu) {
  Json drawing = squareShape("d", "L1", 10, 10, 40, 40);
  drawing["colours"] = Json::array({colour("Red", "#ff0000", 1, "L1")});
  loadDesign(
      Json::array({layerRecord("L1", "Cut & score", {{"mode", "line"}}), layerRecord("L2", "R&D", {{"mode", "fill"}})}),
      Json::array({drawing}), Json::array({"d"}));
  emit child<QMenu>(row(0), "colourLayerMenu")->aboutToShow();
  QStringList shown;
  for (QAction* a : child<QMenu>(row(0), "colourLayerMenu")->actions()) {
    // iconText() is the text with its shortcut marks taken out: "R&&D" gives "R&D", while a lone
    // "R&D" would give "RD".
    shown << a->iconText();
    // A lone "&" before D would yield Alt+D here; a doubled one yields nothing.
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
  }
  EXPECT_EQ(shown, (QStringList{"Cut & score", "R&D"}));
  // Picked by position, since text() carries the doubled "&" and choose() would not find "R&D".
  child<QMenu>(row(0), "colourLayerMenu")->actions().at(1)->trigger();
  EXPECT_EQ(layerOf(0), "L2");
}
