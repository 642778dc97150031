// The section for several picked shapes: the size of the box round them,
// group and ungroup, align, spacing, combined outlines, text on a path,
// duplicate and delete, against the real engine.
#include <QMenu>
#include <QToolButton>

#include <cmath>
#include <limits>

#include "child.h"
#include "design/action_row.h"
#include "design/bed_viewport.h"
#include "design/inspector/arrange_section.h"
#include "design/inspector/edit_buttons.h"
#include "design/inspector/tile_button.h"
#include "design/number_pair.h"
#include "test_inspector_fixture.h"

namespace {
// The least a shape needs for the scaling functions, with no engine behind it. The bounds are
// position and size, not two corners as in BedRect, and the rotation is kept in the placement
// only.
Json boxed(const std::string& id, double x, double y, double w, double h, double rotation = 0) {
  return Json{{"id", id},
              {"bounds", {x, y, w, h}},
              {"placement", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", rotation}}}};
}

// A straight stroke from (0, 0) to (0, h): a shape with no width and no
// closed outline.
Json strokeShape(const std::string& id, const std::string& layer, double x, double y, double h) {
  // The square helper gives a zero-width frame, and its outline is then replaced by one open line.
  // The points are a flat list of x and y in the shape's own coordinates.
  Json s = squareShape(id, layer, x, y, 0, h);
  s["lines"] = Json::array({Json{{"points", {0, 0, 0, h}}, {"layer", layer}, {"closed", false}}});
  return s;
}

// Lies at y 60 to 70, clear of the 40 mm square it is paired with in the tests below.
Json textShape(const std::string& id, const std::string& layer, const std::string& words) {
  Json s = squareShape(id, layer, 0, 60, 30, 10, "text");
  s["text"] = {{"string", words}, {"size", 10}};
  return s;
}
}  // namespace

TEST(ScaleSelection, FactorBoxAndAnchor) {
  // "c" is in the view but not picked. Were it counted, its corner at (0, 0) would pull the box
  // away from (10, 20), and it would turn up in the scaled result.
  const Json two{{"selection", {"a", "b"}},
                 {"shapes", {boxed("a", 10, 20, 10, 10, 30), boxed("c", 0, 0, 5, 5), boxed("b", 30, 40, 10, 10)}}};
  const double inf = std::numeric_limits<double>::infinity();
  // A factor has to be finite and above zero; anything else yields no placements instead of
  // flattened or mirrored shapes.
  for (double k : {0.0, -1.0, inf, -inf, std::nan("")}) EXPECT_EQ(scaledSelection(two, k), std::nullopt) << k;

  // A box without width: the factor for a new width is infinite.
  const Json flat{{"selection", {"a", "b"}}, {"shapes", {boxed("a", 10, 20, 0, 10), boxed("b", 10, 40, 0, 10)}}};
  // Both shapes stand at x 10 with no width, so right minus left is 0 and 5 / 0 gives infinity,
  // which is refused like the factors above.
  const auto box = selectionBox(flat);
  ASSERT_TRUE(box);
  EXPECT_EQ(scaledSelection(flat, 5 / (box->right - box->left)), std::nullopt);
  // Ids that name no shape of the view: no box, nothing to scale.
  EXPECT_EQ(selectionBox(Json{{"selection", {"x"}}, {"shapes", two["shapes"]}}), std::nullopt);
  EXPECT_EQ(scaledSelection(Json{{"selection", {"x"}}, {"shapes", two["shapes"]}}, 2), std::nullopt);

  // Doubling about the box's bottom-left corner (10, 20): sizes and distances
  // from it double, the rotation stays, the shape left unpicked is left out.
  EXPECT_EQ(selectionBox(two), (BedRect{10, 20, 40, 50}));
  const auto placed = scaledSelection(two, 2);
  ASSERT_TRUE(placed);
  // For "b", x is 10 + (30 - 10) * 2 = 50 and y is 20 + (40 - 20) * 2 = 60. "a" holds the anchor
  // corner, so it only grows.
  EXPECT_EQ(*placed, (Json{{"a", {{"x", 10}, {"y", 20}, {"width", 20}, {"height", 20}, {"rotation", 30}}},
                           {"b", {{"x", 50}, {"y", 60}, {"width", 20}, {"height", 20}, {"rotation", 0}}}}));
}

// Each test starts with two picked squares: "a" from (10, 20) to (30, 30) and "b" from (50, 40) to
// (60, 60), so the box round them runs from (10, 20) to (60, 60). Edits go in through the
// section's controls and are read back from the state's view.
class ArrangeSectionTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    loadDesign(layers(), Json::array({squareShape("a", "L1", 10, 20, 20, 10), squareShape("b", "L1", 50, 40, 10, 20)}),
               Json::array({"a", "b"}));
  }
  static Json layers() { return Json::array({layerRecord("L1", "Cut")}); }
  // Asked of the panel on each call, because the section goes away when nothing is picked; the
  // result is then null.
  ArrangeSection* section() const { return static_cast<ArrangeSection*>(panel->section("arrange")); }
  BedRect bounds(const std::string& id) const { return boundsOf(shape(id)); }
  static void tap(Tappable* control) {
    ASSERT_NE(control, nullptr);
    QTest::mouseClick(control, Qt::LeftButton);
  }
  // Triggers the menu's action directly, so no popup has to be opened and closed.
  void combine(const QString& label) {
    ASSERT_NE(section(), nullptr);
    for (QAction* a : child<QMenu>(section(), "combineMenu")->actions())
      if (a->text() == label) return a->trigger();
    FAIL() << "no menu item " << label.toStdString();
  }
  // The area of a shape's closed outlines as they lie on the bed.
  double area(const Json& s) const {
    const Json& own = s["lines"];
    // A shape that doesn't carry its lines itself has them looked up in the state by its id.
    const Json lines = own.is_array() ? own : state->linesOf(s["id"].get<std::string>())->lines;
    double sum = 0;
    for (const auto& l : lines) {
      if (!l.value("closed", false)) continue;
      const Json& p = l["points"];
      // The shoelace sum, which comes to twice the signed area. Points are x and y pairs in a flat
      // list, hence the step of 2, and j wraps round so that the last point is joined to the
      // first.
      double twice = 0;
      for (size_t i = 0; i + 1 < p.size(); i += 2) {
        const size_t j = (i + 2) % p.size();
        // The transform is applied before measuring, so the result is in bed millimetres whatever
        // size the outline has in its own coordinates.
        const QPointF a = applyT(s["transform"], {p[i].get<double>(), p[i + 1].get<double>()});
        const QPointF b = applyT(s["transform"], {p[j].get<double>(), p[j + 1].get<double>()});
        twice += a.x() * b.y() - b.x() * a.y();
      }
      // The sign depends on which way an outline runs, so it is dropped for each one. Outlines
      // lying side by side then add up: Exclude leaves two pieces of 10 x 20, which makes 400.
      sum += std::abs(twice) / 2;
    }
    return sum;
  }
};

TEST_F(ArrangeSectionTest, RowsForTwoShapes) {
  ASSERT_NE(section(), nullptr);
  EXPECT_EQ(section()->title(), "2 shapes");
  EXPECT_FALSE(child<NumberPair>(section(), "sizeRow")->isHidden());
  EXPECT_EQ(child<NumberField>(section(), "width")->box()->text(), "50");   // 10 to 60
  EXPECT_EQ(child<NumberField>(section(), "height")->box()->text(), "40");  // 20 to 60
  EXPECT_EQ(child<NumberField>(section(), "width")->minimum(), 0.1);
  EXPECT_EQ(child<NumberField>(section(), "height")->minimum(), 0.1);
  EXPECT_FALSE(child<ActionRow>(section(), "groupRow")->isHidden());
  // These two squares are not a group and neither is a text, so the rows for ungrouping and for
  // text on a path stay hidden.
  EXPECT_TRUE(child<ActionRow>(section(), "ungroupRow")->isHidden());
  EXPECT_TRUE(child<ActionRow>(section(), "textOnPath")->isHidden());
  QStringList tips;
  // The order matters beyond the tooltips: the align test picks its tiles by index, 0 to 2 across
  // and 3 to 5 up and down.
  for (auto* t : section()->alignTiles()) tips << t->toolTip();
  EXPECT_EQ(tips,
            QStringList({"Align left", "Align centre", "Align right", "Align top", "Align middle", "Align bottom"}));
  // Combine is drawn enabled: the tap opens its menu.
  EXPECT_EQ(child<ActionRow>(section(), "combine")->drawnOpacity(), 1.0);
  QStringList ops;
  for (QAction* a : child<QMenu>(section(), "combineMenu")->actions()) ops << a->text();
  EXPECT_EQ(ops, QStringList({"Union", "Subtract", "Intersect", "Exclude"}));
}

TEST_F(ArrangeSectionTest, SizeScalesAboutTheBottomLeftCorner) {
  ASSERT_NE(section(), nullptr);
  // The factor is 100 / 50 = 2 and holds for both directions. "b" starts at 10 + (50 - 10) * 2 =
  // 90 and 20 + (40 - 20) * 2 = 60.
  type(child<NumberField>(section(), "width"), "100");  // twice the box's width
  EXPECT_EQ(bounds("a"), (BedRect{10, 20, 50, 40}));
  EXPECT_EQ(bounds("b"), (BedRect{90, 60, 110, 100}));
  EXPECT_EQ(child<NumberField>(section(), "width")->box()->text(), "100");
  // The box is 80 high after the first change, so 40 means a factor of 0.5 and brings both squares
  // back to where they began.
  type(child<NumberField>(section(), "height"), "40");  // half the box's height
  EXPECT_EQ(bounds("a"), (BedRect{10, 20, 30, 30}));
  EXPECT_EQ(bounds("b"), (BedRect{50, 40, 60, 60}));
}

TEST_F(ArrangeSectionTest, ABoxWithoutWidthTakesNoNewWidth) {
  // Both strokes stand at x 10, one from y 0 to 30 and one from 40 to 70: a box of no width and a
  // height of 70.
  loadDesign(layers(), Json::array({strokeShape("a", "L1", 10, 0, 30), strokeShape("b", "L1", 10, 40, 30)}),
             Json::array({"a", "b"}));
  ASSERT_NE(section(), nullptr);
  EXPECT_EQ(child<NumberField>(section(), "width")->box()->text(), "0");
  const auto before = state->view();
  type(child<NumberField>(section(), "width"), "5");
  EXPECT_EQ(state->view(), before);                      // nothing was sent
  type(child<NumberField>(section(), "height"), "140");  // 0 to 70, doubled
  // The height still gives a usable factor, 140 / 70 = 2. "b" moves from 40 to 70 up to 80 to 140,
  // and its width stays zero.
  EXPECT_EQ(bounds("b"), (BedRect{10, 80, 10, 140}));
}

TEST_F(ArrangeSectionTest, GroupAndUngroup) {
  tap(child<ActionRow>(section(), "groupRow"));
  // The section's title and its rows follow this flag of the view, which the engine sets when the
  // whole selection is a single group.
  EXPECT_EQ(view()["selectionIsOneGroup"], true);
  EXPECT_EQ(section()->title(), "Group of 2");
  EXPECT_TRUE(child<ActionRow>(section(), "groupRow")->isHidden());
  EXPECT_FALSE(child<ActionRow>(section(), "ungroupRow")->isHidden());
  // One group is one unit: aligning it to itself is refused, and quietly.
  const auto before = state->view();
  tap(section()->alignTiles()[0]);
  EXPECT_EQ(state->view(), before);
  EXPECT_TRUE(problems.empty());
  tap(child<ActionRow>(section(), "ungroupRow"));
  EXPECT_EQ(view()["selectionIsOneGroup"], false);
  EXPECT_EQ(section()->title(), "2 shapes");
  EXPECT_FALSE(child<ActionRow>(section(), "groupRow")->isHidden());
}

TEST_F(ArrangeSectionTest, AlignsToTheBoxRoundThem) {
  // The steps below build on each other: every tap aligns to the box as the tap before left it.
  const auto& tiles = section()->alignTiles();
  ASSERT_EQ(tiles.size(), 6u);
  tap(tiles[0]);  // left
  EXPECT_EQ(bounds("a").left, 10);
  EXPECT_EQ(bounds("b").left, 10);
  tap(tiles[2]);  // right: the box is now 10 to 30
  EXPECT_EQ(bounds("a").right, 30);
  EXPECT_EQ(bounds("b").right, 30);
  tap(tiles[3]);  // top: the back edge, the greatest y
  // In a BedRect, bottom is the greater y and top the lesser, so lining up at the back edge makes
  // the bottoms equal.
  EXPECT_EQ(bounds("a").bottom, 60);
  EXPECT_EQ(bounds("b").bottom, 60);
  tap(tiles[5]);  // bottom
  EXPECT_EQ(bounds("a").top, 40);
  EXPECT_EQ(bounds("b").top, 40);
  tap(tiles[4]);  // middle: the box is 40 to 60
  // "a" is 10 high and the middle is at 50, so it runs from 45 to 55; "b" fills the box's height
  // and stays put.
  EXPECT_EQ(bounds("a").top, 45);
  tap(tiles[1]);  // centre
  // The box runs from 10 to 30 with its centre at 20, and "b" is 10 wide, so it starts at 15.
  EXPECT_EQ(bounds("b").left, 15);
  EXPECT_TRUE(problems.empty());
}

TEST_F(ArrangeSectionTest, SpacingNeedsThreeShapes) {
  // Two shapes have just one gap between them and nothing to even out. The row is still there but
  // dimmed and without an action, and the tap below confirms that it leaves the view alone.
  EXPECT_FALSE(child<ActionRow>(section(), "spaceAcross")->hasAction());
  EXPECT_LT(child<ActionRow>(section(), "spaceAcross")->drawnOpacity(), 1.0);
  EXPECT_FALSE(child<ActionRow>(section(), "spaceUp")->hasAction());
  const auto before = state->view();
  tap(child<ActionRow>(section(), "spaceAcross"));
  EXPECT_EQ(state->view(), before);

  loadDesign(layers(),
             Json::array({squareShape("a", "L1", 0, 0, 10, 10), squareShape("b", "L1", 12, 30, 10, 10),
                          squareShape("c", "L1", 50, 90, 10, 10)}),
             Json::array({"a", "b", "c"}));
  EXPECT_EQ(section()->title(), "3 shapes");
  ASSERT_TRUE(child<ActionRow>(section(), "spaceAcross")->hasAction());
  EXPECT_EQ(child<ActionRow>(section(), "spaceAcross")->drawnOpacity(), 1.0);
  tap(child<ActionRow>(section(), "spaceAcross"));  // 0 to 60 with three widths of 10: gaps of 15
  // The span of 60 less 30 of widths leaves 30 for two gaps, so "b" starts at 10 + 15 = 25. Its y
  // stays as it was.
  EXPECT_EQ(bounds("b").left, 25);
  EXPECT_EQ(bounds("b").top, 30);
  tap(child<ActionRow>(section(), "spaceUp"));  // 0 to 100: gaps of 35
  // Here 100 less 30 of heights leaves 70 for two gaps: 10 + 35 = 45. The outermost shapes keep
  // their places, so "c" stays at 90.
  EXPECT_EQ(bounds("b").top, 45);
  EXPECT_EQ(bounds("c").top, 90);
}

TEST_F(ArrangeSectionTest, EachCombineOperationMakesItsOutline) {
  // Two 20 x 20 squares overlapping by half: 200 square millimetres in common.
  struct Case {
    const char* label;
    // Each square has 400: the union is 800 - 200, subtracting leaves 400 - 200, and excluding
    // leaves the union without the common 200.
    double area;
  } cases[] = {{"Union", 600}, {"Subtract", 200}, {"Intersect", 200}, {"Exclude", 400}};
  for (const auto& c : cases) {
    // Loaded again for each case, because combining replaces both squares with the one new shape.
    loadDesign(layers(), Json::array({squareShape("a", "L1", 0, 0, 20, 20), squareShape("b", "L1", 10, 0, 20, 20)}),
               Json::array({"a", "b"}));
    combine(c.label);
    ASSERT_EQ(view()["shapes"].size(), 1u) << c.label;
    const Json& made = view()["shapes"][0];
    EXPECT_NEAR(area(made), c.area, 1e-6) << c.label;
    // The new shape ends up picked, so the user can go on working with it.
    EXPECT_EQ(view()["selection"], Json::array({made["id"]})) << c.label;
  }
  // Subtract keeps the first picked and cuts the other out of it.
  loadDesign(layers(), Json::array({squareShape("a", "L1", 0, 0, 20, 20), squareShape("b", "L1", 10, 0, 20, 20)}),
             Json::array({"a", "b"}));
  combine("Subtract");
  // The area can't tell which square was cut, as either way 200 is left. The bounds can: "a"
  // without "b" is 0 to 10 across, "b" without "a" would be 20 to 30.
  EXPECT_EQ(boundsOf(view()["shapes"][0]), (BedRect{0, 0, 10, 20}));
  EXPECT_TRUE(problems.empty());
}

TEST_F(ArrangeSectionTest, ARefusedCombineIsShownAndChangesNothing) {
  // "b" is an open stroke, so it has no closed outline to combine.
  loadDesign(layers(), Json::array({squareShape("a", "L1", 0, 0, 20, 20), strokeShape("b", "L1", 30, 0, 20)}),
             Json::array({"a", "b"}));
  const auto before = state->view();
  combine("Union");
  ASSERT_EQ(problems.size(), 1u);
  // The message names the shape at fault by its display name, not by its id "b".
  EXPECT_EQ(problems[0], "Combine works on closed outlines, and \"Square b\" has none.");
  EXPECT_EQ(state->view(), before);
}

TEST_F(ArrangeSectionTest, PutsTheTextOnTheOtherShape) {
  loadDesign(layers(), Json::array({textShape("t", "L1", "Hello"), squareShape("a", "L1", 0, 0, 40, 40)}),
             Json::array({"t", "a"}));
  // The view sets this flag for a selection of one text and one shape to guide it, and the row
  // below shows with it.
  ASSERT_EQ(view()["textAndGuide"], true);
  ASSERT_FALSE(child<ActionRow>(section(), "textOnPath")->isHidden());
  EXPECT_FALSE(shape("t")["text"].contains("path"));
  tap(child<ActionRow>(section(), "textOnPath"));
  EXPECT_EQ(shape("t")["text"]["path"]["kind"], "path");
  // The square's outline is closed, and the text's path keeps that.
  EXPECT_EQ(shape("t")["text"]["path"]["closed"], true);
}

TEST_F(ArrangeSectionTest, DuplicateAndDelete) {
  QTest::mouseClick(child<EditButtons>(section(), "editButtons")->duplicateButton(), Qt::LeftButton);
  ASSERT_EQ(view()["shapes"].size(), 4u);
  EXPECT_EQ(view()["selection"].size(), 2u);
  // The copies are picked in place of the originals, so the delete that follows removes the copies
  // and leaves "a" first in the list.
  EXPECT_NE(view()["selection"][0], "a");
  QTest::mouseClick(child<EditButtons>(section(), "editButtons")->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(view()["shapes"].size(), 2u);
  EXPECT_EQ(view()["shapes"][0]["id"], "a");
  // The panel drops the section only after pending events have run, so the check for null has to
  // wait for them.
  settle();
  EXPECT_EQ(panel->section("arrange"), nullptr);
}

TEST_F(ArrangeSectionTest, Screenshot) {
  // A text and a square are picked so that the row for text on a path is in the picture too.
  loadDesign(layers(), Json::array({textShape("t", "L1", "Hello"), squareShape("a", "L1", 0, 0, 40, 40)}),
             Json::array({"t", "a"}));
  ASSERT_NE(section(), nullptr);
  // Lets the section lay itself out for the new selection before it is drawn.
  QCoreApplication::processEvents();
  const QImage image = shotOf(section(), "inspector-arrange", folder);
  EXPECT_GT(image.height(), 400);
}
