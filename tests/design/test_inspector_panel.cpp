// The side panel: which sections show for a selection, in which order, and
// that they are updated in place rather than rebuilt.
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>

#include <QLabel>
#include "design/inspector/layers_section.h"
#include "design/inspector/shape_section.h"

#include "child.h"
#include "test_inspector_fixture.h"

namespace {
// Keeps only the kind of each entry and drops its key, so that a case can list the expected order
// without shape ids.
std::vector<PanelSection> sectionsOf(const Json& view) {
  std::vector<PanelSection> out;
  for (const auto& e : panelSections(view)) out.push_back(e.section);
  return out;
}

std::string pngBase64() {
  QImage image(4, 4, QImage::Format_Grayscale8);
  image.fill(128);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage writes through an open device, so the buffer is opened first. The PNG bytes land in the
  // array behind it.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// A picture has no lines that could carry a layer, so the lines are emptied and the layer is set
// on the shape itself.
Json pictureShape(const std::string& id, const std::string& layer) {
  Json s = squareShape(id, layer, 10, 10, 40, 40, "image");
  s["lines"] = Json::array();
  s["layer"] = layer;
  s["picture"] = {{"format", "png"}, {"pixelWidth", 4}, {"pixelHeight", 4}, {"data", pngBase64()}};
  return s;
}

Json textShape(const std::string& id, const std::string& layer, const std::string& words) {
  Json s = squareShape(id, layer, 0, 0, 30, 10, "text");
  s["text"] = {{"string", words}, {"fontName", "DejaVu Sans"}, {"size", 10}};
  return s;
}

using P = PanelSection;
// These four follow whatever the selection adds, in this order, even when nothing is picked.
const std::vector<P> kAlways = {P::material, P::layers, P::jobOrigin, P::bed};

// Takes the sections a selection adds and appends the constant ones, so with({}) is the list for
// no selection.
std::vector<P> with(std::vector<P> first) {
  first.insert(first.end(), kAlways.begin(), kAlways.end());
  return first;
}
}  // namespace

class SidePanelTest : public InspectorTest {};

TEST_F(SidePanelTest, SectionsFollowTheSelectionInTheirOrder) {
  const Json layers = Json::array({layerRecord("L1", "Cut")});
  struct Case {
    const char* what;
    Json shapes, selection;
    std::vector<P> expected;
  };
  // The cases differ in what decides a section: the number of picked shapes, their kind, and the
  // text. Two picked shapes swap the shape and tools sections for arrange. A placeholder such as
  // {serial} brings up the text fields with nothing picked, while plain text adds nothing even
  // when picked.
  const std::vector<Case> cases = {
      {"nothing selected", Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}), Json::array(), with({})},
      {"one shape", Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}), Json::array({"s1"}),
       with({P::shape, P::shapeTools})},
      {"one picture", Json::array({pictureShape("p1", "L1")}), Json::array({"p1"}),
       with({P::shape, P::shapeTools, P::photo})},
      {"several shapes", Json::array({squareShape("s1", "L1", 0, 0, 10, 10), squareShape("s2", "L1", 20, 0, 10, 10)}),
       Json::array({"s1", "s2"}), with({P::arrange})},
      {"variable text, nothing selected", Json::array({textShape("t1", "L1", "No. {serial}")}), Json::array(),
       with({P::textFields})},
      {"plain text picked", Json::array({textShape("t1", "L1", "Hello")}), Json::array({"t1"}),
       with({P::shape, P::shapeTools})},
  };
  for (const auto& c : cases) {
    // Each case replaces the design and the selection, so no case builds on the one before it.
    loadDesign(layers, c.shapes, c.selection);
    EXPECT_EQ(sectionsOf(view()), c.expected) << c.what;
  }
}

TEST_F(SidePanelTest, ColoursShowOnlyWhenPresentAndNotNull) {
  // The view is written by hand here to control the key exactly. An empty list of colours still
  // counts as present.
  Json v{{"selection", {"a"}}, {"shapes", Json::array({{{"id", "a"}, {"kind", "image"}, {"colours", Json::array()}}})}};
  EXPECT_EQ(sectionsOf(v), with({P::shape, P::shapeTools, P::colours, P::photo}));
  // Null is treated like a missing key, so the colours section goes and the photo section stays.
  v["shapes"][0]["colours"] = nullptr;
  EXPECT_EQ(sectionsOf(v), with({P::shape, P::shapeTools, P::photo}));
  // An id that matches no shape gives the same sections as an empty selection.
  v["selection"] = {"nobody"};
  EXPECT_EQ(sectionsOf(v), with({}));
  // A shape with nothing but an id is enough for the keys. They carry that id, which is how the
  // panel tells the section of one shape from that of another.
  const auto entries = panelSections(Json{{"selection", {"a"}}, {"shapes", {{{"id", "a"}}}}});
  EXPECT_EQ(entries[0].key, "shape a");
  EXPECT_EQ(entries[1].key, "tools a");
}

TEST_F(SidePanelTest, PanelShowsTheBuiltSectionsInOrder) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}),
             Json::array({squareShape("s1", "L1", 0, 0, 10, 10), squareShape("s2", "L1", 20, 0, 10, 10)}));
  using K = std::vector<std::string>;
  // The panel's keys are a shorter list than panelSections(): material is among the constant
  // sections above but has no key here.
  EXPECT_EQ(panel->shownKeys(), (K{"layers", "jobOrigin", "bed"}));
  loadDesign(Json::array({layerRecord("L1", "Cut")}), view()["shapes"], Json::array({"s2"}));
  EXPECT_EQ(panel->shownKeys(), (K{"shape s2", "tools s2", "layers", "jobOrigin", "bed"}));
  loadDesign(Json::array({layerRecord("L1", "Cut")}), view()["shapes"], Json::array({"s1", "s2"}));
  EXPECT_EQ(panel->shownKeys(), (K{"arrange", "layers", "jobOrigin", "bed"}));
  Json coloured = view()["shapes"];
  // The colours are put on the first shape only, and that shape is the one picked below, so its
  // key appears between the tools and the layers.
  coloured[0]["colours"] = Json::array({{{"name", "Red"}, {"hex", "#ff0000"}, {"paths", 1}, {"layer", "L1"}}});
  loadDesign(Json::array({layerRecord("L1", "Cut")}), coloured, Json::array({"s1"}));
  EXPECT_EQ(panel->shownKeys(), (K{"shape s1", "tools s1", "colours s1", "layers", "jobOrigin", "bed"}));
}

TEST_F(SidePanelTest, SectionsAreKeptAndAFieldBeingTypedInKeepsItsText) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 40, 20)}),
             Json::array({"s1"}));
  auto* shapeSection = panel->section("shape s1");
  auto* layers = panel->section("layers");
  ASSERT_NE(shapeSection, nullptr);
  auto* x = static_cast<ShapeSection*>(shapeSection)->field(PlacementField::x);
  x->box()->setFocus();
  // Focus may arrive only after events have run. Typing before that would test a field that is not
  // being edited, which the panel may well overwrite.
  ASSERT_TRUE(QTest::qWaitFor([&] { return x->box()->hasFocus(); }));
  // An unfinished number, chosen because it differs from any text the view would write. If the
  // update refilled the box, it would read "5" and the typing would be lost.
  x->box()->setText("12.");
  // Another edit brings a new view: same widgets, the typed text untouched.
  Json shapes = view()["shapes"];
  shapes[0]["placement"]["x"] = 5;
  loadDesign(Json::array({layerRecord("L1", "Cut")}), shapes, Json::array({"s1"}));
  // The same pointers as before prove that the sections were updated in place. A rebuilt section
  // would take the focus and the half-typed number with it.
  EXPECT_EQ(panel->section("shape s1"), shapeSection);
  EXPECT_EQ(panel->section("layers"), layers);
  EXPECT_TRUE(x->box()->hasFocus());
  EXPECT_EQ(x->box()->text(), "12.");
}

TEST_F(SidePanelTest, PickingAnotherShapeGivesAFreshSection) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}),
             Json::array({squareShape("s1", "L1", 0, 0, 10, 10), squareShape("s2", "L1", 20, 0, 10, 10)}),
             Json::array({"s1"}));
  // A QPointer turns null when its widget is destroyed, so it can be asked about a section that
  // may be gone, where a plain pointer would dangle.
  QPointer<QWidget> first = panel->section("shape s1");
  loadDesign(Json::array({layerRecord("L1", "Cut")}), view()["shapes"], Json::array({"s2"}));
  // The key must be gone as soon as the new selection is loaded. The widget behind it is checked
  // only after settle(), because it may be deleted later from the event loop.
  EXPECT_EQ(panel->section("shape s1"), nullptr);
  ASSERT_NE(panel->section("shape s2"), nullptr);
  settle();
  EXPECT_TRUE(first.isNull());
}

TEST_F(SidePanelTest, DeletingThePickedShapeFromItsOwnButtonIsSafe) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}),
             Json::array({"s1"}));
  auto* section = static_cast<ShapeSection*>(panel->section("shape s1"));
  // The guard shows the second half of the rule: the section leaves the panel during the click,
  // and after settle() it must really be destroyed, not just hidden. Deleting it straight away
  // would destroy the button while its own signal is still running.
  QPointer<QWidget> guard = section;
  child<QToolButton>(section, "delete")->click();  // the section goes while its button emits
  EXPECT_TRUE(view()["shapes"].empty());
  EXPECT_EQ(panel->section("shape s1"), nullptr);
  settle();
  EXPECT_TRUE(guard.isNull());
}

// The whole column with a picture picked and its layer engraving: it paints,
// and with ORVA_INSPECTOR_SHOT set it is written there as PNG to look at.
TEST_F(SidePanelTest, PaintsAnImageLayer) {
  loadDesign(Json::array({layerRecord("L1", "Photo",
                                      {{"mode", "image"},
                                       {"dither", "floydSteinberg"},
                                       {"speed", 3000},
                                       {"power", 25},
                                       {"passes", 2},
                                       {"colorHex", "#1E88E5"}}),
                          layerRecord("L2", "Cut", {{"mode", "line"}, {"speed", 400}, {"power", 90}})}),
             Json::array({pictureShape("p1", "L1"), squareShape("s1", "L2", 60, 10, 30, 30)}), Json::array({"p1"}));
  // The panel is made tall enough for the column to be laid out in full, and pending events are
  // handled before the grab so that the picture shows the final layout.
  panel->setFixedHeight(3000);
  window->resize(400, 3000);
  QCoreApplication::processEvents();
  const QImage shot = panel->widget()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.height(), 1000);
  // Two halves, each small enough to look at in full size.
  if (const char* path = std::getenv("ORVA_INSPECTOR_SHOT")) {
    // The added one rounds up, so the halves cover an odd height: 2001 gives 1001, and two halves
    // span 2002. copy() fills whatever lies past the image with blank pixels.
    const int half = panel->widget()->sizeHint().height() / 2 + 1;
    EXPECT_TRUE(shot.copy(0, 0, shot.width(), half).save(QString(path) + "-1.png", "PNG"));
    EXPECT_TRUE(shot.copy(0, half, shot.width(), half).save(QString(path) + "-2.png", "PNG"));
  }
}
