// The "job" command: G-code text checked, cleaned and measured, through the
// engine's C boundary exactly as the application sends it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "engine_call.h"
#include "engine_state.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class Job : public ::testing::Test {
 protected:
  void SetUp() override { orva::EngineState::instance().reset(); }
};

json job(const std::string& text, const json& placeAt = nullptr) {
  json req = {{"cmd", "job"}, {"name", "test.nc"}, {"text", text}};
  if (!placeAt.is_null()) req["placeAt"] = placeAt;
  return ok(req);
}

std::string jobError(const std::string& text) { return error({{"cmd", "job"}, {"name", "test.nc"}, {"text", text}}); }

// The same request with "cmd" last, which the engine reads the generic way.
json genericCall(const std::string& text, const json& placeAt = nullptr) {
  std::string req = "{\"name\":\"test.nc\",\"text\":" + json(text).dump();
  if (!placeAt.is_null()) req += ",\"placeAt\":" + placeAt.dump();
  req += ",\"cmd\":\"job\"}";
  return json::parse(callRaw(req));
}

void expectBox(const json& bounds, double x, double y, double w, double h, double tol = 1e-9) {
  ASSERT_TRUE(bounds.is_array()) << bounds;
  ASSERT_EQ(bounds.size(), 4u);
  EXPECT_NEAR(bounds[0].get<double>(), x, tol);
  EXPECT_NEAR(bounds[1].get<double>(), y, tol);
  EXPECT_NEAR(bounds[2].get<double>(), w, tol);
  EXPECT_NEAR(bounds[3].get<double>(), h, tol);
}

TEST_F(Job, LinesAreCleanedTheWayGrblReadsThem) {
  json r =
      job("; header comment\n\n(only a comment)\ng21 g90\r\ng0 x10 (move) y2.5 ; go\n%\n  M4 s500\n$h\nm3 S1000 "
          "(unclosed\n");
  EXPECT_EQ(r["name"], "test.nc");
  EXPECT_EQ(r["lines"], json({"G21G90", "G0X10Y2.5", "M4S500", "$H", "M3S1000"}));
  EXPECT_TRUE(r["bounds"].is_null());  // nothing burns: no move with the laser on
  EXPECT_TRUE(r["outline"].is_null());
  EXPECT_EQ(r["usesConstantPower"], false);
  EXPECT_EQ(r["startsAtLaserPosition"], false);
}

TEST_F(Job, BoundsAndOutlineCoverOnlyWhatBurns) {
  // A 20 × 10 rectangle burned at (10, 5); travel, S0 and laser-off moves around it.
  json r =
      job("G90 G21\nG0 X100 Y100\nM4 S0\nG1 X0 Y0 F1000\nG0 X10 Y5\nS800\nG1 X30\nY15\nX10\nY5\nM5\nG1 X200 Y200\n");
  expectBox(r["bounds"], 10, 5, 20, 10);
  EXPECT_EQ(r["outline"], json({{10, 5}, {30, 5}, {30, 15}, {10, 15}}));
  EXPECT_EQ(r["usesConstantPower"], false);
}

TEST_F(Job, ConstantPowerOnlyWhenM3Burns) {
  struct Case {
    const char* text;
    bool constant;
  } cases[] = {
      {"M3 S0\nG1 X10 F100\n", false},  // M3 but nothing burns
      {"M3 S100\nG0 X10\n", false},     // rapids never burn
      {"M4 S100\nG1 X10 F100\n", false},
      {"M3 S100\nG1 X10 F100\n", true},
      {"G0 X5 Y5\nM3 S100\nG4 P0.5\nM5\n", true},   // a dot burned while waiting
      {"G0 X5 Y5\nM4 S100\nG4 P0.5\nM5\n", false},  // dynamic power is off at rest
  };
  for (const auto& c : cases) EXPECT_EQ(job(c.text)["usesConstantPower"], c.constant) << c.text;
  expectBox(job("G0 X5 Y7\nM3 S100\nG4 P0.5\nM5\n")["bounds"], 5, 7, 0, 0);
}

TEST_F(Job, RelativeInchesAndModalMotion) {
  // G91 steps from the current place; G20 makes every number inches.
  json r = job("G21 G90\nG0 X10 Y10\nM4 S500\nG91\nG1 X5 F600\nY5\nG20\nX-0.25\nG90 G21\nG1 X10 Y10\n");
  expectBox(r["bounds"], 8.65, 10, 6.35, 5, 1e-9);
  EXPECT_EQ(r["outline"], json({{10, 10}, {15, 10}, {15, 15}, {8.65, 15}}));
  json in = job("G20\nM4 S1\nG1 X1 Y2 F10\n");
  expectBox(in["bounds"], 0, 0, 25.4, 50.8);
}

TEST_F(Job, ArcsBurnTheirWholeSweep) {
  // A full circle of radius 10 round (20, 20), from its left point.
  json full = job("G0 X10 Y20\nM4 S300\nG2 X10 Y20 I10 J0 F500\n");
  expectBox(full["bounds"], 10, 10, 20, 20, 1e-6);
  const json& hull = full["outline"];
  ASSERT_GE(hull.size(), 16u);
  for (const auto& p : hull) EXPECT_NEAR(std::hypot(p[0].get<double>() - 20, p[1].get<double>() - 20), 10, 0.002) << p;
  // A counter-clockwise quarter from (30,20) to (20,30) bulges up-right only.
  json quarter = job("G0 X30 Y20\nM4 S300\nG3 X20 Y30 I-10 J0 F500\n");
  expectBox(quarter["bounds"], 20, 20, 10, 10, 1e-6);
  // The same quarter clockwise goes the long way round.
  json longWay = job("G0 X30 Y20\nM4 S300\nG2 X20 Y30 I-10 J0 F500\n");
  expectBox(longWay["bounds"], 10, 10, 20, 20, 1e-6);
  // R form: a half circle above the chord from (0,0) to (20,0), clockwise.
  json r = job("M4 S300\nG2 X20 Y0 R10 F500\n");
  expectBox(r["bounds"], 0, 0, 20, 10, 1e-6);
}

TEST_F(Job, LaserPositionHeader) {
  EXPECT_EQ(job("; Orva origin: laser position\nG1 X1\n")["startsAtLaserPosition"], true);
  EXPECT_EQ(job("; other header\n  ;  Orva origin: laser position \r\nG1 X1\n")["startsAtLaserPosition"], true);
  // Only a header counts: the same comment after the first G-code line does not.
  EXPECT_EQ(job("G1 X1\n; Orva origin: laser position\n")["startsAtLaserPosition"], false);
  EXPECT_EQ(job("G1 X1\n")["startsAtLaserPosition"], false);
}

TEST_F(Job, PlaceAtMovesAbsoluteCoordinatesOnly) {
  const std::string text =
      "; Orva origin: laser position\nG90 G21\nG0 X-10 Y-5\nM4 S500\nG1 X10 F1000\nG91 Y10\nG90\nG2 X-10 Y5 I-10 J0\n"
      "G20 G0 X1\nG21 M5\n";
  json here = job(text);
  EXPECT_EQ(here["startsAtLaserPosition"], true);
  expectBox(here["bounds"], -10, -5, 20, 10, 1e-6);  // the clockwise half dips to y -5

  json moved = job(text, {100, 50.5});
  EXPECT_EQ(moved["lines"], json({"G90G21", "G0X90Y45.5", "M4S500", "G1X110F1000", "G91Y10", "G90", "G2X90Y55.5I-10J0",
                                  "G20G0X4.937", "G21M5"}));
  expectBox(moved["bounds"], 90, 45.5, 20, 10, 1e-6);
  ASSERT_EQ(moved["outline"].size(), here["outline"].size());
  for (size_t i = 0; i < here["outline"].size(); ++i) {
    EXPECT_NEAR(moved["outline"][i][0].get<double>(), here["outline"][i][0].get<double>() + 100, 0.0011);
    EXPECT_NEAR(moved["outline"][i][1].get<double>(), here["outline"][i][1].get<double>() + 50.5, 0.0011);
  }
  // The moved job is placed for good: starting it must not move it again.
  EXPECT_EQ(moved["startsAtLaserPosition"], false);
  // Both readers of the request agree.
  json generic = genericCall(text, {100, 50.5});
  ASSERT_TRUE(generic.contains("ok")) << generic;
  EXPECT_EQ(generic["ok"], moved);
}

TEST_F(Job, EmptyAndTooLongAreExactRefusals) {
  EXPECT_EQ(jobError(""), "Empty");
  EXPECT_EQ(jobError("; only comments\n\n(and this)\n%\n   \n"), "Empty");
  const std::string line79 = "G1X" + std::string(76, '1');
  EXPECT_TRUE(job(line79 + "\n")["lines"].size() == 1);  // exactly 79 passes
  // Line 3 once cleaned is 80 long; the blank line before it still counts.
  const std::string text = "G21\n\n" + line79 + "1 ; comments do not count\nG1X1\n";
  EXPECT_EQ(jobError(text), "LineTooLong { line_number: 3, length: 80 }");
  // Blanks inside a line do not count either.
  EXPECT_TRUE(job("G1 X" + std::string(76, '1') + "     \n").is_object());
  // The generic reader gives the same refusals.
  EXPECT_EQ(genericCall(text)["error"], "LineTooLong { line_number: 3, length: 80 }");
  EXPECT_EQ(genericCall("(x)\n")["error"], "Empty");
  // A move that grows past the limit when placed is refused too.
  const std::string near = "G1F" + std::string(65, '1') + "X1Y1";
  ASSERT_EQ(near.size(), 72u);
  EXPECT_EQ(error({{"cmd", "job"}, {"name", "n"}, {"text", near}, {"placeAt", {0.125, 0.125}}}),
            "LineTooLong { line_number: 1, length: 80 }");
}

TEST_F(Job, BadArgumentsAreSentences) {
  EXPECT_NE(error({{"cmd", "job"}, {"text", "G1X1"}}), "");
  EXPECT_NE(error({{"cmd", "job"}, {"name", "n"}}), "");
  EXPECT_NE(error({{"cmd", "job"}, {"name", "n"}, {"text", 5}}), "");
  EXPECT_EQ(error({{"cmd", "job"}, {"name", "n"}, {"text", "G1X1"}, {"placeAt", {1}}}),
            "\"placeAt\" must be a point [x, y].");
  EXPECT_EQ(error({{"cmd", "job"}, {"name", "n"}, {"text", "G1X1"}, {"placeAt", "here"}}),
            "\"placeAt\" must be a point [x, y].");
  // placeAt null is no placing at all.
  EXPECT_EQ(ok({{"cmd", "job"}, {"name", "n"}, {"text", "G1X1"}, {"placeAt", nullptr}})["lines"], json({"G1X1"}));
}

TEST_F(Job, EscapesAndUnicodeReadTheSameBothWays) {
  // Tabs, quotes, backslashes, non-ASCII and a \u escaped line feed.
  const std::string text =
      "g1\tx1 ; caf\xc3\xa9\ng1 x2 (\"quoted\")\r\nM117 \"hi\\there\" \xe2\x82\xac\n\xf0\x9f\x94\xa5 ok";
  json fast = job(text);
  json generic = genericCall(text);
  ASSERT_TRUE(generic.contains("ok")) << generic;
  EXPECT_EQ(fast, generic["ok"]);
  EXPECT_EQ(fast["lines"], json({"G1X1", "G1X2", "M117\"HI\\THERE\"\xe2\x82\xac", "\xf0\x9f\x94\xa5OK"}));
  // \u000a inside the JSON text is a line break too.
  json viaEscape = json::parse(callRaw(R"({"cmd":"job","name":"n","text":"G1X1\u000aG1X2"})"));
  EXPECT_EQ(viaEscape["ok"]["lines"], json({"G1X1", "G1X2"}));
  // The name keeps its escapes.
  json named = json::parse(callRaw(R"({"cmd":"job","name":"a\"b\u00e9","text":"G1X1"})"));
  EXPECT_EQ(named["ok"]["name"], "a\"b\xc3\xa9");
}

TEST_F(Job, RasterOutlineIsTheHullOfItsRows) {
  // 200 rows back and forth, each with runs of changing power.
  std::string text = "G90\nG0 X5 Y10\nM4\n";
  for (int row = 0; row < 200; ++row) {
    const double y = 10 + row * 0.1;
    text += "G0 Y" + std::to_string(y) + "\n";
    for (int k = 0; k < 20; ++k) {
      int x = row % 2 ? 85 - (k + 1) * 4 : 5 + (k + 1) * 4;
      text += "G1 X" + std::to_string(x) + " S" + std::to_string(k % 3 == 1 ? 0 : 300 + k) + " F6000\n";
    }
  }
  json r = job(text);
  expectBox(r["bounds"], 5, 10, 80, 19.9, 1e-6);
  EXPECT_LE(r["outline"].size(), 8u);
  EXPECT_GE(r["outline"].size(), 4u);
}

TEST_F(Job, RandomTextsNeverCrash) {
  std::mt19937 rng(99);
  const char* pieces[] = {"G0",    "G1", "G2", "G3", "G90", "G91",  "G20", "G21", "G4",          "G92",
                          "G53",   "M3", "M4", "M5", "X",   "Y",    "I",   "J",   "R",           "S",
                          "F",     "P",  "(",  ")",  ";",   "\n",   " ",   "-",   "1",           "0.5",
                          "1e400", ".",  "+",  "%",  "$",   "\xff", "\t",  "\r",  "999999999999"};
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const int n = int(rng() % 60);
    for (int k = 0; k < n; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    std::string req =
        json({{"cmd", "job"}, {"name", "n"}, {"text", text}}).dump(-1, ' ', false, json::error_handler_t::replace);
    if (i % 3 == 1) req.insert(req.size() - 1, ",\"placeAt\":[" + std::to_string(int(rng() % 200) - 100) + ",3]");
    if (i % 5 == 2 && !req.empty()) req[rng() % req.size()] = char(rng() % 256);  // damage the request itself
    json r = json::parse(callRaw(req), nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << "reply is not JSON for " << req;
    ASSERT_TRUE(r.contains("ok") || r.contains("error")) << req;
    if (r.contains("ok")) {
      for (const auto& line : r["ok"]["lines"]) ASSERT_LE(line.get<std::string>().size(), 79u);
      ASSERT_TRUE(r["ok"]["bounds"].is_null() || r["ok"]["bounds"].size() == 4u);
    }
  }
}

}  // namespace

namespace {

// "job" runs on background workers while the UI thread edits the design.
TEST_F(Job, ConcurrentJobsBesideEdits) {
  std::string text = "G90\nM4 S500\n";
  for (int i = 0; i < 2000; ++i) text += "G1 X" + std::to_string(i % 100) + " Y" + std::to_string(i / 100) + " F3000\n";
  const json expected = job(text);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (t == 0) {
          if (!call({{"cmd", i % 2 ? "endChange" : "beginChange"}}).contains("ok")) ++failures;
          continue;
        }
        json r = call({{"cmd", "job"}, {"name", "test.nc"}, {"text", text}});
        if (!r.contains("ok") || r["ok"] != expected) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
