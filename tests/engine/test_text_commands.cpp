// The text commands against the real engine: adding, changing, putting a text
// on a shape, the fields' variables and the merge.
#include <gtest/gtest.h>

#include "document.h"
#include "engine_state.h"
#include "text/text_shape.h"
#include "text_test_support.h"

using namespace orva::test;
using nlohmann::json;

namespace {

// Tests talk to the engine only through JSON commands: ok() gives back the reply of a command that
// must succeed, error() the message of one that must be refused. The helpers below build text
// settings, pick shapes out of a reply and rewrite the design where a test needs a selection,
// placement or guide set by hand.
class TextCommands : public ::testing::Test {
 protected:
  // The engine state is a single shared instance, so shapes, variables and undo steps would leak
  // from one test into the next without a reset on both sides.
  void SetUp() override { orva::EngineState::instance().reset(); }
  void TearDown() override { orva::EngineState::instance().reset(); }

  // A null path is left out of the settings altogether, so a straight text is asked for by the
  // key's absence and not by a null value.
  static json settings(const std::string& s, double size = 10, const json& path = nullptr) {
    json j = {{"string", s}, {"fontName", "Liberation Sans"}, {"size", size}};
    if (!path.is_null()) j["path"] = path;
    return j;
  }
  static json setText(const json& sp) { return ok({{"cmd", "setText"}, {"text", sp}}); }
  // The result refers into the view, so callers keep the view in a named variable or copy the
  // shape before a temporary view is gone.
  static const json& onlyText(const json& view) { return *shapeOfKind(view, "text"); }
  // The four numbers are left, bottom, width and height with y growing upwards: b[0] + b[2] / 2 is
  // the middle across, and b[1] + b[3] is the top edge.
  static std::vector<double> bounds(const json& shape) { return shape["bounds"].get<std::vector<double>>(); }
  // Rewrites the open design through its file form.
  template <typename F>
  static json editDesign(F&& f) {
    // The whole design is fetched, changed as JSON and handed back in base64, the form
    // replaceDesign takes. The returned view is the reply to that replacement.
    json d = ok({{"cmd", "design"}});
    f(d);
    return ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}});
  }
};

// The text added first is selected, so the empty retype is refused for its string and not for want
// of a text to change, and putTextOnPath has its text but lacks a guide.
TEST_F(TextCommands, RefusalsChangeNothing) {
  addText("Keep");
  const json before = ok({{"cmd", "design"}});
  struct Case {
    const char* name;
    // Points are a flat list of x, y pairs, so {1, 1, 1, 1} is two points on the same spot: a
    // guide with no length.
    json request;
  } cases[] = {
      {"no settings", {{"cmd", "addText"}}},
      {"blank", {{"cmd", "addText"}, {"text", settings(" \n\t ")}}},
      {"empty retype", {{"cmd", "setText"}, {"text", settings("")}}},
      {"too small", {{"cmd", "addText"}, {"text", settings("x", 0.2)}}},
      {"size not a number", {{"cmd", "addText"}, {"text", {{"string", "x"}, {"size", "big"}}}}},
      {"unknown path kind", {{"cmd", "addText"}, {"text", settings("x", 10, {{"kind", "spiral"}})}}},
      {"radius below 1", {{"cmd", "addText"}, {"text", settings("x", 10, {{"kind", "arc"}, {"radius", 0}})}}},
      {"guide without points",
       {{"cmd", "addText"}, {"text", settings("x", 10, {{"kind", "path"}, {"points", json::array()}})}}},
      {"guide of one point",
       {{"cmd", "addText"}, {"text", settings("x", 10, {{"kind", "path"}, {"points", {1, 1, 1, 1}}})}}},
      {"step 0", {{"cmd", "variables"}, {"variables", {{"serialStep", 0}}}}},
      {"13 digits", {{"cmd", "variables"}, {"variables", {{"serialDigits", 13}}}}},
      {"row -1", {{"cmd", "variables"}, {"variables", {{"row", -1}}}}},
      {"rows not texts", {{"cmd", "variables"}, {"variables", {{"mergeRows", {{1, 2}}}}}}},
      {"merge not base64", {{"cmd", "merge"}, {"data", "***"}, {"name", "x.csv"}}},
      {"merge without rows", {{"cmd", "merge"}, {"data", orva::base64Encode("name\n")}, {"name", "x.csv"}}},
      {"put on path without a guide", {{"cmd", "putTextOnPath"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(error(c.request).empty());
    // The whole design is compared, variables and selection included. The cases share one engine,
    // so a change let through by one would also show in those after it.
    EXPECT_EQ(ok({{"cmd", "design"}}), before);
  }
}

TEST_F(TextCommands, AddingAndRetypingRefuseSettingsUnderAnyOtherKey) {
  for (const char* cmd : {"addText", "setText"}) {
    SCOPED_TRACE(cmd);
    // No text exists here, yet setText complains about the missing object and not about the
    // selection: the request's form is checked first.
    EXPECT_EQ(error({{"cmd", cmd}, {"settings", settings("x")}}), "\"text\" must be an object.");
  }
}

TEST_F(TextCommands, RetypingKeepsTheTextWhereItStarts) {
  json v1 = addText("Hello", "Liberation Sans", 10);
  // Copied out of the first view, to be compared with the shape after the retype.
  const json t1 = onlyText(v1);
  json v2 = setText(settings("Hello world"));
  const json& t2 = onlyText(v2);
  EXPECT_EQ(t2["id"], t1["id"]);
  EXPECT_NE(t2["rev"], t1["rev"]);
  EXPECT_EQ(t2["text"]["string"], "Hello world");
  EXPECT_EQ(t2["name"], "Hello world");
  auto b1 = bounds(t1), b2 = bounds(t2);
  EXPECT_NEAR(b2[0], b1[0], 1e-9);  // same left edge (both start with H)
  EXPECT_NEAR(b2[1], b1[1], 1e-9);  // same baseline
  EXPECT_GT(b2[2], b1[2] + 20);
  // One undo takes back the whole retype, and the turned case below starts again from "Hello".
  ok({{"cmd", "undo"}});
  EXPECT_EQ(onlyText(ok({{"cmd", "design"}}))["text"]["string"], "Hello");

  // Turned a quarter and stretched twice as tall, it grows along its own baseline.
  const json turned = onlyText(editDesign([](json& d) {
    // Only the placement is edited. The local size stays, so the doubled height becomes a stretch
    // of 2 between the two.
    auto& p = d["shapes"][0]["placement"];
    p["rotation"] = 90;
    p["height"] = p["height"].get<double>() * 2;
  }));
  json v3 = setText(settings("Hello world"));
  auto bt = bounds(turned), b3 = bounds(onlyText(v3));
  // After a quarter turn the text runs along y: the box's width is now the letters' height and
  // must stay, while its height is the text's length and must grow.
  EXPECT_NEAR(b3[0], bt[0], 1e-6);
  EXPECT_NEAR(b3[1], bt[1], 1e-6);
  EXPECT_NEAR(b3[2], bt[2], 1e-6);
  EXPECT_GT(b3[3], bt[3] + 20);
  EXPECT_NEAR(onlyText(v3)["placement"]["rotation"].get<double>(), 90, 1e-12);
  // The stretch is kept as a ratio to the new local size, so a retype must scale the new layout by
  // 2 again.
  EXPECT_NEAR(onlyText(v3)["placement"]["height"].get<double>(), 2 * onlyText(v3)["localSize"][1].get<double>(), 1e-9);
}

TEST_F(TextCommands, ChangingToAnArcKeepsTheBoxCentre) {
  json v = addText("ROUND TEXT", "Liberation Sans", 8);
  auto b = bounds(onlyText(v));
  // Every key is spelled out because the stored path is compared whole with this object further
  // down.
  json arc = {{"kind", "arc"},   {"radius", 20},      {"bottom", false}, {"points", json::array()},
              {"closed", false}, {"reversed", false}, {"position", 0.5}};
  json w = setText(settings("ROUND TEXT", 8, arc));
  auto a = bounds(onlyText(w));
  // Going from straight to curved there is no common baseline to hold on to, so the middle of the
  // box is what stays.
  EXPECT_NEAR(a[0] + a[2] / 2, b[0] + b[2] / 2, 1e-6);
  EXPECT_NEAR(a[1] + a[3] / 2, b[1] + b[3] / 2, 1e-6);
  EXPECT_EQ(onlyText(w)["text"]["path"], arc);
  // A larger radius keeps the top of the circle where it was: the text flattens in place.
  arc["radius"] = 60;
  json x = setText(settings("ROUND TEXT", 8, arc));
  auto c = bounds(onlyText(x));
  // From arc to arc the top edge is held instead of the centre. The flatter curve of radius 60
  // makes the box lower, so its bottom edge moves up.
  EXPECT_NEAR(c[1] + c[3], a[1] + a[3], 0.3);
  EXPECT_LT(c[3], a[3]);
}

TEST_F(TextCommands, SetTextNeedsOneSelectedText) {
  addText("One");
  addText("Two");
  // The selection is written into the design itself, since adding a text leaves just the new one
  // selected.
  editDesign([](json& d) { d["selection"] = {d["shapes"][0]["id"], d["shapes"][1]["id"]}; });
  EXPECT_EQ(error({{"cmd", "setText"}, {"text", settings("x")}}), "Select only one text to change it.");
  editDesign([](json& d) { d["selection"] = json::array(); });
  EXPECT_EQ(error({{"cmd", "setText"}, {"text", settings("x")}}), "Select a text to change it.");
}

TEST_F(TextCommands, PutTextOnPathFollowsTheGuideOnTheBed) {
  addText("HHH", "Liberation Sans", 10);
  // A guide drawn right to left, 200 mm long at y = 100, placed 1:1.
  auto guide = [](json points, bool closed) {
    // The placement box puts the local points on the bed. Width and local width are both 200, so
    // local x = 0 lands at 50 and x = 200 at 250. An open guide is flat and has height 0.
    return json{{"id", "G1"},
                {"kind", "path"},
                {"name", "Guide"},
                {"placement", {{"x", 50}, {"y", 100}, {"width", 200}, {"height", closed ? 200 : 0}, {"rotation", 0}}},
                {"localSize", {200, closed ? 200 : 0}},
                {"lines", {{{"points", points}, {"layer", "L1"}, {"closed", closed}}}}};
  };
  json v = editDesign([&](json& d) {
    d["shapes"].push_back(guide({200, 0, 0, 0}, false));
    d["selection"] = {d["shapes"][0]["id"], "G1"};
  });
  // The view flags a selection made of one text and one guide, which is what putTextOnPath works
  // on.
  EXPECT_TRUE(v["textAndGuide"].get<bool>());
  json w = ok({{"cmd", "putTextOnPath"}});
  const json& t = onlyText(w);
  EXPECT_EQ(t["text"]["path"]["kind"], "path");
  // The guide is stored in bed coordinates and in its drawn order: local (200, 0) becomes (250,
  // 100) and (0, 0) becomes (50, 100).
  EXPECT_EQ(t["text"]["path"]["points"], json({250, 100, 50, 100}));
  EXPECT_EQ(t["text"]["path"]["position"], 0.5);
  auto b = bounds(t);
  EXPECT_NEAR(b[1], 100, 1e-6);            // H stands on the guide, upright
  EXPECT_NEAR(b[0] + b[2] / 2, 150, 0.5);  // in its middle
  EXPECT_NEAR(t["placement"]["rotation"].get<double>(), 0, 1e-12);

  // On a closed square the text starts at its top and stands outside it.
  ok({{"cmd", "undo"}});
  editDesign([&](json& d) {
    // The undo brought back the text and the open guide, so index 1 is the guide to replace. The
    // selection names the guide first this time: the order must not matter.
    d["shapes"][1] = guide({0, 0, 200, 0, 200, 200, 0, 200}, true);
    d["selection"] = {"G1", d["shapes"][0]["id"]};
  });
  json sq = ok({{"cmd", "putTextOnPath"}});
  auto s = bounds(onlyText(sq));
  // The square spans y from 100 to 300. Its points begin at the bottom left corner, yet the text
  // stands on the top edge.
  EXPECT_NEAR(s[1], 300, 1e-6);
  EXPECT_EQ(onlyText(sq)["text"]["path"]["position"], 0.0);
  EXPECT_TRUE(onlyText(sq)["text"]["path"]["closed"].get<bool>());
}

TEST_F(TextCommands, VariablesFillTheFieldsAndRelayOut) {
  json v = addText("No {serial}");
  const std::string rev = onlyText(v)["rev"];
  EXPECT_TRUE(v["hasVariableText"].get<bool>());
  EXPECT_EQ(v["variables"]["serial"], 1);
  // The null merge values stand for no merge and must be accepted along with the numbers.
  json w = ok({{"cmd", "variables"},
               {"variables",
                {{"serial", 7.9},
                 {"serialStep", 5},
                 {"serialDigits", 3},
                 {"row", 0},
                 {"mergeRows", nullptr},
                 {"mergeHeaders", nullptr},
                 {"mergeName", nullptr}}}});
  EXPECT_EQ(w["variables"]["serial"], 7);  // a fraction is cut off
  EXPECT_TRUE(w["variables"]["serial"].is_number_integer());
  EXPECT_NE(onlyText(w)["rev"], rev);
  // The stored string keeps its field, so what was really laid out is checked against the lines of
  // a text typed out as "No 007".
  json literal = addText("No 007");
  const json* a = shapeById(literal, onlyText(w)["id"].get<std::string>());
  const json* b = shapeById(literal, literal["selection"][0].get<std::string>());
  EXPECT_EQ((*a)["lines"], (*b)["lines"]);
  EXPECT_EQ((*a)["text"]["string"], "No {serial}");
  // An unchanged value keeps the revision, so the view sends no new lines.
  json same = ok({{"cmd", "variables"}, {"variables", {{"serialStep", 2}}}});
  EXPECT_EQ((*shapeById(same, (*a)["id"].get<std::string>()))["rev"], (*a)["rev"]);
  // Three steps are taken back: the changed step, the typed text and the first change of
  // variables, which returns the serial to 1.
  ok({{"cmd", "undo"}});
  ok({{"cmd", "undo"}});
  ok({{"cmd", "undo"}});
  EXPECT_EQ(ok({{"cmd", "design"}})["variables"]["serial"], 1);
}

TEST_F(TextCommands, MergeFillsColumnsFromTheCurrentRow) {
  addText("Dear {name}");
  // The quoted comma must stay inside its cell, or "Ada" would land in the city column.
  const std::string csv = "name,city\n\"Smith, Ada\",London\nLinus,Helsinki\n";
  json v = ok({{"cmd", "merge"}, {"data", orva::base64Encode(csv)}, {"name", "people.csv"}});
  EXPECT_EQ(v["variables"]["mergeName"], "people.csv");
  EXPECT_EQ(v["variables"]["mergeHeaders"], json({"name", "city"}));
  EXPECT_EQ(v["variables"]["mergeRows"],
            json::array({json::array({"Smith, Ada", "London"}), json::array({"Linus", "Helsinki"})}));
  // Rows count from 0, and a fresh merge starts at the first one below the headers.
  EXPECT_EQ(v["variables"]["row"], 0);
  const std::string id = v["selection"][0];
  json lit = addText("Dear Smith, Ada");
  EXPECT_EQ((*shapeById(lit, id))["lines"], (*shapeById(lit, lit["selection"][0].get<std::string>()))["lines"]);

  // A bad file leaves the merge as it was.
  EXPECT_FALSE(
      error({{"cmd", "merge"}, {"data", orva::base64Encode("a\n\"never closed\n")}, {"name", "bad.csv"}}).empty());
  EXPECT_EQ(ok({{"cmd", "design"}})["variables"]["mergeName"], "people.csv");

  // Past the last row the field burns nothing, and the greeting stays.
  json past = ok({{"cmd", "variables"}, {"variables", {{"row", 2}}}});
  json greeting = addText("Dear");
  const json& a = *shapeById(greeting, id);
  const json& b = *shapeById(greeting, greeting["selection"][0].get<std::string>());
  // "Dear " with an empty name leaves a trailing space, which draws no lines, so it matches plain
  // "Dear".
  EXPECT_EQ(a["lines"], b["lines"]);
  (void)past;
}

TEST_F(TextCommands, RelayoutAfterAJobAdvancesSerialAndRow) {
  addText("Plain");
  ok({{"cmd", "merge"}, {"data", orva::base64Encode("name\nAda\nLinus\n")}, {"name", "n.csv"}});
  json v = addText("{serial} {name}");
  // The plain text was added first and is the one found here; the text with fields is looked up
  // through the selection.
  const json* plain = shapeOfKind(v, "text");
  const json* field = shapeById(v, v["selection"][0].get<std::string>());

  // A job sent to the laser advances the serial and the row, and the texts
  // show what the next job burns.
  ok({{"cmd", "sentToLaser"}});

  // The serial goes from 1 to 2 and the row from 0 to 1, so the next job reads "002 Linus".
  json lit = addText("002 Linus");
  const json* fieldNow = shapeById(lit, (*field)["id"].get<std::string>());
  EXPECT_NE((*fieldNow)["rev"], (*field)["rev"]);
  // A text without fields is not laid out again, so its revision stays.
  EXPECT_EQ((*shapeById(lit, (*plain)["id"].get<std::string>()))["rev"], (*plain)["rev"]);
  EXPECT_EQ((*fieldNow)["lines"], (*shapeById(lit, lit["selection"][0].get<std::string>()))["lines"]);
  // The text stays where it was on the bed: only its words changed.
  EXPECT_NEAR((*fieldNow)["bounds"][0].get<double>(), (*field)["bounds"][0].get<double>(), 1e-6);

  // Undoing the last text brings back a design that already shows the
  // advanced serial, never the one that was burnt.
  json undone = ok({{"cmd", "undo"}});
  const json* fieldUndone = shapeById(undone, (*field)["id"].get<std::string>());
  EXPECT_EQ((*fieldUndone)["lines"], (*fieldNow)["lines"]);
}

}  // namespace
