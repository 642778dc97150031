// Moving, sizing, duplicating, deleting and drawing shapes; the undo history
// and the line-cache protocol that keeps live drags small.
#include "doc_fixture.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Checks shape edits through the view that each command returns: positions, selection, history
// flags and which shapes come with their lines. A client sends the revisions it holds as "known",
// and the engine leaves out the lines of shapes whose revision matches. Moves keep a revision and
// changes to the lines replace it, and the cache tests rest on this. Live edits between
// "beginChange" and "endChange" join into one undo step.
class Shapes : public DocTest {};

// Builds what a client would send as "known": shape id to the revision it holds. Starting from an
// empty object makes a view without shapes give {} and not null.
json knownOf(const json& view) {
  json k = json::object();
  for (const auto& s : view["shapes"]) k[s["id"].get<std::string>()] = s["rev"];
  return k;
}

// A complete placement. Tests that leave a field out on purpose write their JSON by hand.
json placed(double x, double y, double w, double h, double r = 0) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", r}};
}

TEST_F(Shapes, LineCacheSendsLinesOnlyForNewAndChangedRevisions) {
  // No "known" is sent here, so the lines of both shapes have to come along.
  json v = open({{"a"}, {"b", 20, 0}}, {"L2"});
  for (const auto& s : v["shapes"]) EXPECT_TRUE(s.contains("lines"));
  json known = knownOf(v);

  // A move keeps the revision: no lines travel.
  v = ok({{"cmd", "setPlacements"}, {"placements", {{"a", placed(5, 5, 10, 10)}}}, {"live", true}, {"known", known}});
  EXPECT_EQ(shapeOf(v, "a")["rev"], known["a"]);
  for (const auto& s : v["shapes"]) EXPECT_FALSE(s.contains("lines")) << s["id"];

  // A change of lines (another layer) gives a new revision, sent with its lines.
  ok({{"cmd", "select"}, {"id", "b"}});
  // "known" still has the revisions from the opening, which fit "a" but no longer "b" once its
  // layer has changed.
  v = ok({{"cmd", "shapeLayer"}, {"layer", "L2"}, {"known", known}});
  EXPECT_NE(shapeOf(v, "b")["rev"], known["b"]);
  EXPECT_TRUE(shapeOf(v, "b").contains("lines"));
  EXPECT_FALSE(shapeOf(v, "a").contains("lines"));
  EXPECT_EQ(shapeOf(v, "b")["lines"][0]["layer"], "L2");
  EXPECT_EQ(v["currentLayer"], "L2");

  // A stale revision in "known" gets the lines again.
  known["a"] = "stale";
  // Selecting changes nothing in "a"; its lines are sent because "stale" doesn't match its
  // revision.
  v = ok({{"cmd", "select"}, {"id", "a"}, {"known", known}});
  EXPECT_TRUE(shapeOf(v, "a").contains("lines"));
}

// Requests go in as raw text, because building them as JSON objects would even out the key order
// and spacing that this test is about.
TEST_F(Shapes, KnownMapIsReadTheSameFromRawRequestsInAnyPosition) {
  json v = open({{"a"}, {"b", 20, 0}});
  const std::string revA = shapeOf(v, "a")["rev"], revB = shapeOf(v, "b")["rev"];
  // The spacing around the second colon is uneven on purpose, so a reader that expects compact
  // text would stumble.
  const std::string known = R"({"a":")" + revA + R"(", "b" : ")" + revB + R"("})";
  const std::vector<std::string> requests = {
      R"({"cmd":"select","id":"a","known":)" + known + "}",
      R"({"known":)" + known + R"(,"cmd":"select","id":"a"})",
      R"({"cmd":"select","known":)" + known + R"(,"id":"a"})",
      R"( { "cmd" : "select" , "id" : "a" , "known" : )" + known + " } ",
      // an escaped text makes the engine take its ordinary reader
      R"({"cmd":"select","id":"a","known":{"a":")" + revA + R"(","b":")" + revB + R"(","x\"y":"1"}})",
  };
  for (const auto& r : requests) {
    json reply = json::parse(callRaw(r));
    ASSERT_TRUE(reply.contains("ok")) << r << " → " << reply.dump();
    // The absence of lines shows that both revisions were read and matched, wherever the map stood
    // in the request.
    for (const auto& s : reply["ok"]["shapes"]) EXPECT_FALSE(s.contains("lines")) << r;
    // The selection shows that the rest of the request was read too, including an id that comes
    // after the map.
    EXPECT_EQ(selection(reply["ok"]), std::vector<std::string>{"a"});
  }
  // A "known" that is not a map of texts is no reason to refuse an edit.
  json reply = json::parse(callRaw(R"({"cmd":"select","id":"b","known":{"a":1}})"));
  ASSERT_TRUE(reply.contains("ok"));
  // A map with a number in it is ignored as a whole, so the lines are sent as if nothing were
  // known.
  EXPECT_TRUE(shapeOf(reply["ok"], "a").contains("lines"));
  // The map is complete here, but the brace that closes the request is missing, so the request as
  // a whole must be refused.
  EXPECT_EQ(json::parse(callRaw(R"({"cmd":"select","id":"b","known":{"a":"1"})"))["error"],
            "The request is not valid JSON.");
}

TEST_F(Shapes, ADragIsOneUndoStepAndUndoRedoAreExact) {
  open({{"a"}});
  ok({{"cmd", "select"}, {"id", "a"}});
  ok({{"cmd", "beginChange"}});
  ok({{"cmd", "beginChange"}});  // a repeated begin keeps the first snapshot
  // Three live moves end at x = 3. Undo must go back to 0 and redo forward to 3, without stopping
  // at 1 or 2.
  for (double x : {1.0, 2.0, 3.0})
    ok({{"cmd", "setPlacements"}, {"live", true}, {"placements", {{"a", placed(x, 0, 10, 10)}}}});
  json v = ok({{"cmd", "endChange"}});
  EXPECT_TRUE(v["canUndo"].get<bool>());
  EXPECT_FALSE(v["canRedo"].get<bool>());
  ok({{"cmd", "endChange"}});  // an end without a begin is harmless

  v = ok({{"cmd", "undo"}});
  expectBounds(bounds(v, "a"), {0, 0, 10, 10});
  // No step remains, so the live moves and the repeated begin added none.
  EXPECT_FALSE(v["canUndo"].get<bool>());
  EXPECT_TRUE(v["canRedo"].get<bool>());
  EXPECT_EQ(error({{"cmd", "undo"}}), "There is nothing to undo.");

  v = ok({{"cmd", "redo"}});
  expectBounds(bounds(v, "a"), {3, 0, 10, 10});
  EXPECT_FALSE(v["canRedo"].get<bool>());
  EXPECT_EQ(error({{"cmd", "redo"}}), "There is nothing to redo.");
}

TEST_F(Shapes, PlacementTransformAndBoundsAgreeForARotatedShape) {
  // The local size is 20 × 10, so a placement 40 wide scales the width by 2 and leaves the height
  // as it is.
  open({{"a", 0, 0, 20, 10}});
  json v = ok({{"cmd", "setPlacements"}, {"placements", {{"a", placed(10, 10, 40, 10, 90)}}}});
  const json& s = shapeOf(v, "a");
  // A 40 × 10 box turned a quarter about its centre (30, 15) spans 10 × 40.
  expectBounds(s["bounds"].get<std::vector<double>>(), {25, -5, 10, 40}, 1e-9);
  // The six numbers end with the place of the local origin. Its corner (10, 10) lies (-20, -5)
  // from the centre; a quarter turn makes that (5, -20), which gives (35, -5).
  const auto t = s["transform"].get<std::vector<double>>();
  // Local (0, 0) is the box's lower-left corner, turned: (35, -5).
  EXPECT_NEAR(t[4], 35, 1e-9);
  EXPECT_NEAR(t[5], -5, 1e-9);
  // The first two numbers say where one unit of local width goes: nothing along x and 2 along y.
  EXPECT_NEAR(t[0], 0, 1e-9);
  EXPECT_NEAR(t[1], 2, 1e-9);  // local width 20 scaled to 40, turned onto y
  // Placing a shape leaves its local size alone; the scaling is kept in the placement and the
  // transform.
  EXPECT_EQ(s["localSize"], json({20, 10}));
}

TEST_F(Shapes, PlacementByNumbersActsOnTheOneSelectedShape) {
  open({{"a"}, {"b", 20, 0}});
  // Nothing is picked yet. With two shapes picked, further down, the wording is different.
  EXPECT_EQ(error({{"cmd", "placement"}, {"placement", placed(1, 1, 5, 5)}}), "Pick a shape to place it by numbers.");
  ok({{"cmd", "select"}, {"id", "b"}});
  // The rotation is left out and counts as 0, as the bounds of 20 × 5 show. A negative x is
  // allowed.
  json v = ok({{"cmd", "placement"}, {"placement", {{"x", -3}, {"y", 4}, {"width", 20}, {"height", 5}}}});
  expectBounds(bounds(v, "b"), {-3, 4, 20, 5});
  expectBounds(bounds(v, "a"), {0, 0, 10, 10});
  EXPECT_TRUE(v["canUndo"].get<bool>());
  ok({{"cmd", "toggle"}, {"id", "a"}});
  EXPECT_EQ(error({{"cmd", "placement"}, {"placement", placed(1, 1, 5, 5)}}), "Pick one shape to place it by numbers.");
}

TEST_F(Shapes, DuplicateLandsDownRightSelectedAndRegrouped) {
  open({{"a", 0, 20, 10, 10, "g"}, {"b", 20, 20, 10, 10, "g"}, {"c", 50, 20}});
  // Picking "b" brings its group along with "b" first, an order the copies must repeat.
  json before = ok({{"cmd", "select"}, {"id", "b"}});
  json v = ok({{"cmd", "duplicate"}});
  auto fresh = added(before, v);
  // Two new shapes: "c" is outside the group and is not copied.
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(selection(v).size(), 2u);
  // The new ids come in the order of the design, so fresh[0] copies "a" and fresh[1] copies "b".
  EXPECT_EQ(selection(v)[0], fresh[1]) << "the copy of the shape picked first is picked first";
  // "a" stood at (0, 20), so the copy is 10 to the right and 10 lower; y grows upwards.
  expectBounds(bounds(v, fresh[0]), {10, 10, 10, 10});
  expectBounds(bounds(v, fresh[1]), {30, 10, 10, 10});
  const json& c0 = shapeOf(v, fresh[0]);
  EXPECT_TRUE(c0.contains("group"));
  // The copies share a new group. Had they kept "g", picking one would also pick the originals.
  EXPECT_NE(c0["group"], "g");
  EXPECT_EQ(c0["group"], shapeOf(v, fresh[1])["group"]);
  EXPECT_TRUE(v["selectionIsOneGroup"].get<bool>());
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(ids(v), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Shapes, DeleteRemovesTheSelectionAsOneStep) {
  open({{"a"}, {"b", 20, 0}, {"c", 40, 0}});
  ok({{"cmd", "select"}, {"id", "a"}});
  ok({{"cmd", "toggle"}, {"id", "c"}});
  json v = ok({{"cmd", "delete"}});
  EXPECT_EQ(ids(v), std::vector<std::string>{"b"});
  EXPECT_TRUE(selection(v).empty());
  EXPECT_EQ(v["shapeCounts"]["L1"], 1);
  v = ok({{"cmd", "undo"}});
  // The deleted shapes return to their old places in the order, with "a" before "b" again.
  EXPECT_EQ(ids(v), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Shapes, StrokeIsSimplifiedAtTheScreenScaleAndPicked) {
  open({});
  json pts = json::array();
  // x runs from 0 to 50 in steps of 0.5 while y alternates between 10 and 10.01. The last of these
  // 101 points is (50, 10), from which the stroke turns up to (50, 30).
  for (int i = 0; i <= 100; ++i) pts.push_back({i * 0.5, 10 + (i % 2) * 0.01});  // a jittery straight line
  pts.push_back({50, 30});
  json v = ok({{"cmd", "stroke"}, {"points", pts}, {"scale", 2}});
  ASSERT_EQ(v["shapes"].size(), 1u);
  const json& s = v["shapes"][0];
  EXPECT_EQ(s["kind"], "stroke");
  EXPECT_EQ(selection(v), std::vector<std::string>{s["id"].get<std::string>()});
  const auto line = s["lines"][0];
  EXPECT_FALSE(line["closed"].get<bool>());
  EXPECT_EQ(line["layer"], v["currentLayer"]);
  // Points are sent as pairs but stored as a flat list, so six numbers are three points: (0, 10),
  // (50, 10) and (50, 30).
  EXPECT_EQ(line["points"].size(), 6u) << "start, the corner and the end";
  expectBounds(s["bounds"].get<std::vector<double>>(), {0, 10, 50, 20}, 1e-9);
  EXPECT_TRUE(v["canUndo"].get<bool>());
}

TEST_F(Shapes, RefusalsSayWhyAndChangeNothing) {
  open({{"a"}}, {"L2"});
  ok({{"cmd", "select"}, {"id", "a"}});
  const json before = snapshot();
  // A width of zero and one below zero have separate messages. Strokes with one point, with none,
  // or with the same point three times share one, because repeated points don't count as
  // different.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"cmd", "setPlacements"}, {"placements", {{"zz", placed(0, 0, 1, 1)}}}},
       "There is no shape \"zz\" in the design."},
      {{{"cmd", "setPlacements"}, {"placements", {{"a", placed(0, 0, 0, 1)}}}},
       "A shape's width and height must be above zero."},
      {{{"cmd", "setPlacements"}, {"placements", {{"a", placed(0, 0, -1, 1)}}}},
       "A shape's width and height can't be below zero."},
      {{{"cmd", "setPlacements"}, {"placements", {{"a", {{"x", 0}}}}}}, "\"y\" must be a number."},
      {{{"cmd", "setPlacements"}, {"placements", json::array()}}, "\"placements\" must be an object."},
      {{{"cmd", "shapeLayer"}, {"layer", "L9"}}, "There is no layer \"L9\" in the design."},
      {{{"cmd", "stroke"}, {"points", {{1, 1}}}, {"scale", 1}}, "A stroke needs at least two different points."},
      {{{"cmd", "stroke"}, {"points", {{1, 1}, {1, 1}, {1, 1}}}, {"scale", 1}},
       "A stroke needs at least two different points."},
      {{{"cmd", "stroke"}, {"points", json::array()}, {"scale", 1}}, "A stroke needs at least two different points."},
      {{{"cmd", "stroke"}, {"points", {{1, 1}, {2}}}, {"scale", 1}},
       "Each point of a stroke must be a pair of numbers [x, y]."},
      {{{"cmd", "stroke"}, {"points", {{1, 1}, {2, 2}}}, {"scale", 0}}, "\"scale\" must be above zero."},
  };
  for (const auto& [req, message] : cases) {
    EXPECT_EQ(error(req), message) << req.dump();
    EXPECT_EQ(snapshot(), before) << req.dump();
  }
  ok({{"cmd", "select"}, {"id", nullptr}});
  // A new reference is needed, since clearing the selection has changed the view.
  const json empty = snapshot();
  // These three commands act on the selection and have to refuse when it is empty, rather than
  // succeed without doing anything.
  EXPECT_EQ(error({{"cmd", "delete"}}), "Nothing is selected to delete.");
  EXPECT_EQ(error({{"cmd", "duplicate"}}), "Nothing is selected to duplicate.");
  EXPECT_EQ(error({{"cmd", "shapeLayer"}, {"layer", "L2"}}), "Pick a shape to move it to another layer.");
  EXPECT_EQ(snapshot(), empty);
}

}  // namespace
