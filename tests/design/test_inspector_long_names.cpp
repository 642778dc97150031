// Long layer and shape names are cut with an ellipsis: the panel keeps its
// width and every row keeps its right part (numbers, switches, the layer
// picker, Delete) on screen.
#include <QLabel>

#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/shape_section.h"
#include "elided_text.h"
#include "section_header.h"
#include "test_inspector_fixture.h"

namespace {
// The ellipsis checks need both names to be wider than the room a row gives them. A shorter name
// would be shown whole and those checks would fail.
const std::string kLongLayer = "A very long layer name for the engraving of the lid";
const std::string kLongShape = "lid-engraving-for-the-walnut-box-final-version-three-really-final.svg";

class LongNamesTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    Json shape = squareShape("s1", "L1", 10, 10, 20, 20);
    shape["name"] = kLongShape;
    // The shape has to be picked here: the panel holds a section under the key "shape s1" only
    // while that shape is the selection, and a test below looks it up.
    loadDesign(Json::array({layerRecord("L1", kLongLayer), layerRecord("L2", "Short")}), Json::array({shape}),
               Json::array({"s1"}));
    settle();
  }
  // Every shown widget of the panel whose right edge lies past the panel's
  // visible width, by object name or class.
  std::vector<std::string> pastTheEdge() const {
    std::vector<std::string> out;
    const int room = panel->viewport()->width();
    for (QWidget* w : panel->widget()->findChildren<QWidget*>()) {
      // isVisibleTo() asks whether the widget would show if the panel did, so the check doesn't
      // depend on the window being on screen. Hidden rows are skipped, since their geometry says
      // nothing about the layout.
      if (!w->isVisibleTo(panel)) continue;
      // The point (width, 0) lies one past the widget's last pixel, so ending exactly at the
      // viewport's width is allowed: with room 380, an edge at 380 passes and 381 is reported.
      const int right = w->mapTo(panel->viewport(), QPoint(w->width(), 0)).x();
      if (right > room)
        out.push_back(
            (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
            " ends at " + std::to_string(right));
    }
    return out;
  }
};
}  // namespace

TEST_F(LongNamesTest, ThePanelKeepsItsWidthAndTheNamesAreCut) {
  EXPECT_EQ(panel->width(), 380);
  EXPECT_LE(panel->widget()->width(), panel->viewport()->width());
  // Comparing with an empty list, rather than asking for empty(), makes a failure print which
  // widgets stick out and where they end.
  EXPECT_EQ(pastTheEdge(), std::vector<std::string>{});
  shotOf(panel, "long-names-panel", folder);

  auto* shape = static_cast<ShapeSection*>(panel->section("shape s1"));
  auto* header = shape->findChild<SectionHeader*>();
  ASSERT_NE(header, nullptr);
  // text() keeps the full name while shownText() holds what is painted, so cutting a name must not
  // change the text itself.
  EXPECT_EQ(header->text().toStdString(), kLongShape);
  EXPECT_TRUE(header->shownText().endsWith(QString::fromUtf8("\u2026"))) << header->shownText().toStdString();

  auto* layers = static_cast<LayersSection*>(panel->section("layers"));
  bool cut = false;
  // The flag starts false, so the test also fails when no label carries the long name at all.
  for (auto* label : layers->findChildren<ElidedText*>())
    if (label->text().toStdString() == kLongLayer) cut = label->shownText().endsWith(QString::fromUtf8("\u2026"));
  EXPECT_TRUE(cut) << "the layer's row shows its whole name";
}

TEST_F(LongNamesTest, TheEditingTitleStopsBeforeTheMaterialsMenu) {
  auto* settings = static_cast<LayersSection*>(panel->section("layers"))->settings();
  ASSERT_NE(settings, nullptr);
  ElidedText* editing = nullptr;
  // The title is found by its prefix in text(), which still holds the whole name after the cut.
  for (auto* label : settings->findChildren<ElidedText*>())
    if (label->text().startsWith("Editing: ")) editing = label;
  ASSERT_NE(editing, nullptr);
  EXPECT_EQ(editing->text().toStdString(), "Editing: " + kLongLayer);
  QWidget* menu = settings->findChild<QWidget*>("materialsMenu");
  ASSERT_NE(menu, nullptr);
  // geometry() is relative to a widget's parent, so this comparison needs the title and the menu
  // to share one.
  EXPECT_LE(editing->geometry().right(), menu->geometry().left());
  EXPECT_TRUE(editing->shownText().endsWith(QString::fromUtf8("\u2026")));
}

TEST_F(LongNamesTest, RenamingALayerLongKeepsThePanel) {
  // Here the long name arrives after the panel has been laid out, so a row already on screen has
  // to cut it without growing.
  ASSERT_EQ(state->run("updateLayer", Json{{"id", "L2"}, {"patch", {{"name", kLongLayer + " and its lid"}}}}),
            std::nullopt);
  settle();
  EXPECT_LE(panel->widget()->width(), panel->viewport()->width());
  EXPECT_EQ(pastTheEdge(), std::vector<std::string>{});
}
