// Arranging by numbers: groups, alignment, spacing, corner scaling, Boolean
// combinations, offset outlines and arrays.
#include "doc_fixture.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class Arrange : public DocTest {
 protected:
  // The first id replaces the current selection and each later one is toggled in, so the list
  // order becomes the picking order that combine and array depend on. The list must not be empty,
  // because front() is undefined on an empty vector. Naming one member of a group is enough to
  // pick the whole group.
  void pick(const std::vector<std::string>& idsToPick) {
    ok({{"cmd", "select"}, {"id", idsToPick.front()}});
    for (size_t i = 1; i < idsToPick.size(); ++i) ok({{"cmd", "toggle"}, {"id", idsToPick[i]}});
  }
};

// Y grows upward, so "top" puts the upper edges at 25 and a, 10 high, starts at 15. For "centreX"
// the box's middle is 15, and both shapes, 10 wide, start at 10. The other coordinate must stay as
// it was.
TEST_F(Arrange, AlignMovesEachShapeToTheSelectionBox) {
  struct Case {
    std::string edge;
    std::vector<double> a, b;  // expected bounds
  };
  // a: [0,0 10×10], b: [20,5 10×20]; their box spans x 0..30, y 0..25.
  const std::vector<Case> cases = {
      {"left", {0, 0, 10, 10}, {0, 5, 10, 20}},      {"right", {20, 0, 10, 10}, {20, 5, 10, 20}},
      {"centreX", {10, 0, 10, 10}, {10, 5, 10, 20}}, {"top", {0, 15, 10, 10}, {20, 5, 10, 20}},
      {"bottom", {0, 0, 10, 10}, {20, 0, 10, 20}},   {"centreY", {0, 7.5, 10, 10}, {20, 2.5, 10, 20}},
  };
  for (const auto& c : cases) {
    // The drawing is opened afresh for each edge, since the previous case has already moved the
    // shapes.
    open({{"a"}, {"b", 20, 5, 10, 20}});
    pick({"a", "b"});
    json v = ok({{"cmd", "align"}, {"edge", c.edge}});
    expectBounds(bounds(v, "a"), c.a);
    expectBounds(bounds(v, "b"), c.b);
  }
}

// Picking a alone brings in b through group "g". With toBed the target is the bed rather than the
// selection's own box, and the offset of b from a, (30, 10), has to survive both moves.
TEST_F(Arrange, CentreOnTheBedAndGroupsMoveAsOne) {
  json v = open({{"a", 0, 0, 10, 10, "g"}, {"b", 30, 10, 10, 10, "g"}});
  pick({"a"});
  ok({{"cmd", "align"}, {"edge", "centreX"}, {"toBed", true}});
  v = ok({{"cmd", "align"}, {"edge", "centreY"}, {"toBed", true}});
  // The group spans 40 × 20; centred on the 400 × 400 bed it starts at (180, 190).
  expectBounds(bounds(v, "a"), {180, 190, 10, 10});
  expectBounds(bounds(v, "b"), {210, 200, 10, 10});
  // Each align is its own undo step: this takes back the vertical centring, so y returns to 0
  // while x keeps its 180.
  v = ok({{"cmd", "undo"}});
  expectBounds(bounds(v, "a"), {180, 0, 10, 10});
}

TEST_F(Arrange, DistributeLeavesEqualGapsBetweenNeighbours) {
  open({{"a"}, {"b", 14, 30, 10, 10}, {"c", 50, 0, 5, 5}, {"d", 90, 3, 10, 40}});
  // Picked out of order on purpose: neighbours are found by position, not by the order of picking.
  pick({"d", "a", "c", "b"});
  json v = ok({{"cmd", "distribute"}, {"horizontally", true}});
  // From 0 to 100 with widths 10 + 10 + 5 + 10: three gaps of 65 / 3.
  const double gap = 65.0 / 3;
  EXPECT_NEAR(bounds(v, "a")[0], 0, 1e-9);
  EXPECT_NEAR(bounds(v, "b")[0], 10 + gap, 1e-9);
  EXPECT_NEAR(bounds(v, "c")[0], 20 + 2 * gap, 1e-9);
  EXPECT_NEAR(bounds(v, "d")[0], 90, 1e-9);
  EXPECT_NEAR(bounds(v, "b")[1], 30, 1e-9) << "spacing across leaves heights alone";
  v = ok({{"cmd", "distribute"}, {"horizontally", false}});
  // Up, by centre: c (0..5), a (0..10), d (3..43), b (30..40); c and b stay,
  // and the heights (65) overfill the span (40): the gaps are -25 / 3.
  EXPECT_NEAR(bounds(v, "c")[1], 0, 1e-9);
  // The span ends at the upper edge of the last shape by centre, b at 40, although d reaches 43.
  // From c's upper edge at 5 the next shape starts at 5 - 25 / 3, so negative gaps become even
  // overlaps instead of an error.
  EXPECT_NEAR(bounds(v, "b")[1], 30, 1e-9);
  EXPECT_NEAR(bounds(v, "a")[1], 5 - 25.0 / 3, 1e-9);
  EXPECT_NEAR(bounds(v, "d")[1], 15 - 50.0 / 3, 1e-9);
}

TEST_F(Arrange, GroupAndUngroup) {
  open({{"a"}, {"b", 20, 0}, {"c", 40, 0}});
  pick({"a", "b"});
  json v = ok({{"cmd", "group"}});
  EXPECT_TRUE(v["selectionIsOneGroup"].get<bool>());
  // Grouping leaves both shapes selected, so the selection is emptied first. Otherwise the next
  // check could not show that one id brings in the whole group.
  ok({{"cmd", "select"}, {"id", nullptr}});
  v = ok({{"cmd", "select"}, {"id", "b"}});
  // The shape named in the request leads and the rest of its group follows. The order matters
  // because combine treats the first selected shape as its base.
  EXPECT_EQ(selection(v), (std::vector<std::string>{"b", "a"}));
  v = ok({{"cmd", "ungroup"}});
  EXPECT_FALSE(shapeOf(v, "a").contains("group"));
  EXPECT_FALSE(v["selectionIsOneGroup"].get<bool>());
  // Both shapes are still selected here, but their group is already gone.
  EXPECT_EQ(error({{"cmd", "ungroup"}}), "The selection holds no group to ungroup.");
  pick({"c"});
  EXPECT_EQ(error({{"cmd", "group"}}), "Pick two or more shapes to group them.");
}

// The corners run counterclockwise from the bottom left: 0 is (0, 0), 1 is (10, 0), 2 is (10, 20)
// and 3 is (0, 20). The anchor is the opposite corner, which stays put while one factor scales
// both sides. For corner 1 the anchor is (0, 20), and the pointer at (15, -10) is 15 across and 30
// down from it, against a box of 10 by 20, which gives 1.5.
TEST_F(Arrange, CornerScaleFollowsThePointerAlongTheDiagonal) {
  struct Case {
    int corner;
    std::vector<double> to;
    double factor;
    std::vector<double> anchor;
  };
  // In the last case the pointer has gone past the anchor, which would turn the box inside out.
  // The factor stops at 0.05, where the shorter side of 10 mm is 0.5 mm.
  const std::vector<Case> cases = {
      {2, {20, 40}, 2, {0, 0}},    {0, {-10, -20}, 2, {10, 20}},  {1, {15, -10}, 1.5, {0, 20}},
      {3, {-5, 30}, 1.5, {10, 0}}, {2, {-50, -50}, 0.05, {0, 0}},  // never below half a millimetre
  };
  for (const auto& c : cases) {
    json r = ok({{"cmd", "cornerScale"}, {"box", {0, 0, 10, 20}}, {"corner", c.corner}, {"to", c.to}});
    EXPECT_NEAR(r["factor"].get<double>(), c.factor, 1e-9) << c.corner;
    EXPECT_EQ(r["anchor"].get<std::vector<double>>(), c.anchor) << c.corner;
  }
  EXPECT_EQ(error({{"cmd", "cornerScale"}, {"box", {0, 0, 0, 20}}, {"corner", 2}, {"to", {1, 1}}}),
            "The box must have a width and a height above zero.");
  EXPECT_EQ(error({{"cmd", "cornerScale"}, {"box", {0, 0, 5, 5}}, {"corner", 4}, {"to", {1, 1}}}),
            "\"corner\" must be 0, 1, 2 or 3.");
}

// The shapes overlap in a strip 5 wide and 10 high, area 50. Union is 100 + 100 - 50, and exclude
// drops the strip from that to leave 100 in two separate parts, whose common bounds still span 0
// to 15.
TEST_F(Arrange, CombineWorksOnTheFirstPickedShape) {
  struct Case {
    std::string op;
    double area;
    std::vector<double> bounds;
  };
  // a: [0,0 10×10], b: [5,0 10×10], picked a first.
  const std::vector<Case> cases = {
      {"union", 150, {0, 0, 15, 10}},
      {"subtract", 50, {0, 0, 5, 10}},
      {"intersect", 50, {5, 0, 5, 10}},
      {"exclude", 100, {0, 0, 15, 10}},
  };
  for (const auto& c : cases) {
    open({{"a"}, {"b", 5, 0}, {"c", 40, 0}});
    pick({"a", "b"});
    json v = ok({{"cmd", "combine"}, {"op", c.op}});
    // The result replaces both picked shapes, and c, which was not picked, remains beside it.
    ASSERT_EQ(v["shapes"].size(), 2u) << c.op;
    ASSERT_EQ(selection(v).size(), 1u);
    const json& s = shapeOf(v, selection(v)[0]);
    EXPECT_EQ(v["shapes"][0]["id"], s["id"]) << "the result takes the first shape's place in the drawing order";
    EXPECT_NEAR(area(s), c.area, 1e-6) << c.op;
    expectBounds(s["bounds"].get<std::vector<double>>(), c.bounds, 1e-6);
    v = ok({{"cmd", "undo"}});
    EXPECT_EQ(ids(v), (std::vector<std::string>{"a", "b", "c"}));
  }
  // Subtracting the other way round keeps the other part.
  open({{"a"}, {"b", 5, 0}});
  pick({"b", "a"});
  json v = ok({{"cmd", "combine"}, {"op", "subtract"}});
  expectBounds(bounds(v, selection(v)[0]), {10, 0, 5, 10}, 1e-6);
}

TEST_F(Arrange, CombineRefusesWhatItCannotWorkOn) {
  open({{"a"}, {"b", 5, 0}, {"open", 0, 0, 10, 10, "", "L1", false}, {"far", 100, 100}});
  // Taken before any picking, so it is the state that all four refusals must leave behind.
  const json before = snapshot();
  pick({"a"});
  EXPECT_EQ(error({{"cmd", "combine"}, {"op", "union"}}), "Pick two or more shapes to combine them.");
  pick({"a", "open"});
  EXPECT_EQ(error({{"cmd", "combine"}, {"op", "union"}}),
            "Combine works on closed outlines, and \"Rect open\" has none.");
  // These two closed squares do not touch, so their intersection is empty. That is refused instead
  // of deleting both shapes.
  pick({"a", "far"});
  EXPECT_EQ(error({{"cmd", "combine"}, {"op", "intersect"}}), "Nothing is left after combining these shapes.");
  EXPECT_EQ(error({{"cmd", "combine"}, {"op", "merge"}}),
            "\"op\" must be \"union\", \"subtract\", \"intersect\" or \"exclude\".");
  json now = snapshot();
  // The picks above changed the selection legitimately, so it is copied over before the rest of
  // the state is compared.
  now["selection"] = before["selection"];
  EXPECT_EQ(now, before);
}

TEST_F(Arrange, OffsetOutlinesGrowWithRoundCornersAndShrinkSquare) {
  open({{"a", 10, 10, 10, 10}});
  pick({"a"});
  json v = ok({{"cmd", "offsetCopy"}, {"distance", 2}});
  ASSERT_EQ(v["shapes"].size(), 2u);
  const json& out = shapeOf(v, selection(v)[0]);
  expectBounds(out["bounds"].get<std::vector<double>>(), {8, 8, 14, 14}, 1e-3);
  // The square's 100, four side strips of 10 by 2, and four quarter circles of radius 2 that make
  // one full circle: about 192.57. Square corners would give 196, well outside the tolerance.
  EXPECT_NEAR(area(out), 100 + 4 * 10 * 2 + M_PI * 4, 0.05);
  EXPECT_TRUE(out["lines"][0]["closed"].get<bool>());

  // The new outline became the selection, so a must be picked again or the next offset would start
  // from the copy.
  pick({"a"});
  v = ok({{"cmd", "offsetCopy"}, {"distance", -2}});
  const json& in = shapeOf(v, selection(v)[0]);
  expectBounds(in["bounds"].get<std::vector<double>>(), {12, 12, 6, 6}, 1e-3);
  EXPECT_NEAR(area(in), 36, 1e-3);

  pick({"a"});
  const size_t count = v["shapes"].size();
  // Moving 6 mm in from both sides of a 10 mm square leaves a width of -2, so there is no outline
  // to add. The count taken before must still hold afterwards.
  EXPECT_EQ(error({{"cmd", "offsetCopy"}, {"distance", -6}}), "Nothing is left after moving the outline 6 mm inward.");
  EXPECT_EQ(ok({{"cmd", "select"}, {"id", "a"}})["shapes"].size(), count);
  EXPECT_EQ(error({{"cmd", "offsetCopy"}, {"distance", 0}}), "The outline must move by at least 0.001 mm.");
}

TEST_F(Arrange, GridArrayStartsFromThePickedShape) {
  open({{"a", 5, 5, 10, 10}});
  pick({"a"});
  // The gap is added to the shape's size: columns step by 10 + 2 = 12 and rows by 10 - 1 = 9. A
  // negative gap is allowed and makes neighbouring rows overlap by 1 mm.
  json v = ok({{"cmd", "array"}, {"columns", 3}, {"rows", 2}, {"gapX", 2}, {"gapY", -1}});
  ASSERT_EQ(v["shapes"].size(), 6u);
  EXPECT_EQ(selection(v).size(), 6u);
  EXPECT_EQ(selection(v)[0], "a");
  std::vector<std::pair<double, double>> corners;
  for (const auto& s : v["shapes"]) corners.emplace_back(s["bounds"][0].get<double>(), s["bounds"][1].get<double>());
  // Sorted by x and then y to match the wanted list, so the test does not depend on the order in
  // which the copies are made.
  std::sort(corners.begin(), corners.end());
  const std::vector<std::pair<double, double>> want = {{5, 5}, {5, 14}, {17, 5}, {17, 14}, {29, 5}, {29, 14}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(corners[i].first, want[i].first, 1e-9);
    EXPECT_NEAR(corners[i].second, want[i].second, 1e-9);
  }
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(v["shapes"].size(), 1u);
  // One column and one row would be just the picked shape itself, so each number is valid alone
  // but the pair is refused.
  EXPECT_EQ(error({{"cmd", "array"}, {"columns", 1}, {"rows", 1}, {"gapX", 0}, {"gapY", 0}}),
            "An array needs at least two copies: add a column or a row.");
  EXPECT_EQ(error({{"cmd", "array"}, {"columns", 51}, {"rows", 1}, {"gapX", 0}, {"gapY", 0}}),
            "\"columns\" must be a whole number from 1 to 50.");
}

TEST_F(Arrange, CircularArrayTurnsCopiesRoundTheCentre) {
  open({{"a", 0, 0, 10, 10}});
  pick({"a"});
  // The sheet's circle of radius 30 below the shape's centre (5, 5).
  json v = ok({{"cmd", "circularArray"}, {"count", 4}, {"centre", {5, -25}}, {"rotate", true}});
  ASSERT_EQ(v["shapes"].size(), 4u);
  // Four copies step by 360 / 4 = 90 degrees counterclockwise, the picked shape being the first.
  const std::vector<std::vector<double>> centres = {{5, 5}, {-25, -25}, {5, -55}, {35, -25}};
  const std::vector<double> turns = {0, 90, 180, 270};
  for (size_t i = 0; i < 4; ++i) {
    const json& s = v["shapes"][i];
    const auto p = s["placement"];
    // The placement's x and y describe the shape before it is turned about its own centre, so
    // adding half the size, 5, gives the centre at any rotation. Copy 1 sits at (-30, -30) with
    // its centre at (-25, -25).
    EXPECT_NEAR(p["x"].get<double>() + 5, centres[i][0], 1e-9) << i;
    EXPECT_NEAR(p["y"].get<double>() + 5, centres[i][1], 1e-9) << i;
    EXPECT_NEAR(p["rotation"].get<double>(), turns[i], 1e-9) << i;
  }
  // Without this undo, index 1 below would still be a copy from the first array.
  ok({{"cmd", "undo"}});
  pick({"a"});
  v = ok({{"cmd", "circularArray"}, {"count", 2}, {"centre", {5, -25}}, {"rotate", false}});
  EXPECT_NEAR(v["shapes"][1]["placement"]["rotation"].get<double>(), 0, 1e-12);
  // Two copies are 180 degrees apart, so the centre moves from y 5 to -55 and the placement to
  // -60, while the shape stays upright.
  EXPECT_NEAR(v["shapes"][1]["placement"]["y"].get<double>(), -60, 1e-9);
  EXPECT_EQ(error({{"cmd", "circularArray"}, {"count", 73}, {"centre", {0, 0}}, {"rotate", true}}),
            "\"count\" must be a whole number from 2 to 72.");
}

}  // namespace
