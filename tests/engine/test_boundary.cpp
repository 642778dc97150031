// The engine's C boundary and the whole-design commands, through orva_call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine_call.h"
#include "engine_state.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orva::test;

namespace {

// Every test works on the one EngineState of the process, so it is reset before and after each
// test, or a design and its undo history would reach the next one. The directory name carries the
// process id and the test's name, so tests running at the same time in separate processes do not
// share files.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    orva::EngineState::instance().reset();
    dir_ = fs::temp_directory_path() / ("orva-boundary-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that ended before TearDown may have left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    orva::EngineState::instance().reset();
    fs::remove_all(dir_);
  }
  // Binary mode keeps the bytes exactly as given. The stream is a temporary, closed at the end of
  // its statement, so the file is complete before its path is handed to the engine. A second call
  // with the same name replaces the content.
  fs::path file(const std::string& name, const std::string& content) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

// A design file with two shapes, written as the engine writes them.
json twoShapeDesign() {
  // Starting from the engine's own current design supplies the bed, the layers and the other
  // members, so only the shapes are made by hand. The layer id is taken from that design too, so
  // the shapes refer to a layer that exists.
  json d = ok({{"cmd", "design"}});
  d["shapes"] = json::array();
  const char* ids[] = {"s1", "s2"};
  const char* revs[] = {"r1", "r2"};
  for (int i = 0; i < 2; ++i) {
    d["shapes"].push_back(
        {{"id", ids[i]},
         {"rev", revs[i]},
         {"kind", "path"},
         {"name", "Square"},
         {"placement", {{"x", 10.0 * i}, {"y", 0}, {"width", 5}, {"height", 5}, {"rotation", 0}}},
         {"localSize", {5, 5}},
         {"lines", {{{"points", {0, 0, 5, 0, 5, 5, 0, 5}}, {"layer", d["layers"][0]["id"]}, {"closed", true}}}}});
  }
  return d;
}

TEST_F(Boundary, RefusalsAreSentences) {
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", "The request is not valid JSON."},
      {"[1,2]", "The request must be a JSON object."},
      {"{\"cmd\":5}", "The request has no command name (\"cmd\")."},
      {"{}", "The request has no command name (\"cmd\")."},
      {"{\"cmd\":\"fly\"}", "The engine has no command called \"fly\"."},
      {"{\"cmd\":\"design\"", "The request is not valid JSON."},
      {std::string("{\"cmd\":\"d\xff\"}"), "The request is not valid JSON."},
  };
  for (const auto& c : cases) {
    // The bytes go in through callRaw because call() takes parsed JSON and could not send broken
    // text or the stray 0xFF byte.
    json r = json::parse(callRaw(c.bytes));
    ASSERT_TRUE(r.contains("error")) << c.bytes;
    EXPECT_EQ(r["error"], c.expected) << c.bytes;
  }
}

TEST_F(Boundary, NullRequestPointerAndNullLengthCell) {
  intptr_t len = 0;
  uint8_t* r = orva_call(nullptr, 0, &len);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(json::parse(std::string(reinterpret_cast<char*>(r), size_t(len))).contains("error"));
  orva_free(r, len);
  // For a negative length, and below for a missing length cell, the test asks only that the call
  // returns and its reply can be handed back.
  r = orva_call(reinterpret_cast<const uint8_t*>("{}"), -5, &len);
  orva_free(r, len);
  // With no cell to write to, the reply's length never reaches the caller, so 0 is passed on
  // release.
  r = orva_call(reinterpret_cast<const uint8_t*>("{}"), 2, nullptr);
  orva_free(r, 0);
}

TEST_F(Boundary, DesignWithoutArgumentsIsSixteenBytes) {
  const std::string request = R"({"cmd":"design"})";
  // One brace, 5 bytes for the quoted key, a colon, 8 for the quoted name and a brace: 1 + 5 + 1 +
  // 8 + 1 = 16.
  ASSERT_EQ(request.size(), 16u);
  json r = json::parse(callRaw(request));
  ASSERT_TRUE(r.contains("ok"));
  EXPECT_EQ(r["ok"]["orvaDesign"], 1);
}

TEST_F(Boundary, OpenMissingFileGivesFreshDesignAndSavesAfterChange) {
  fs::path p = dir_ / "current.orva";
  json view = ok({{"cmd", "open"}, {"path", p.string()}});
  for (const char* key : {"bed", "shapes", "layers", "selection", "origin", "shapeCounts"})
    EXPECT_TRUE(view.contains(key)) << key;
  EXPECT_EQ(view["shapes"].size(), 0u);
  ASSERT_EQ(view["layers"].size(), 1u);
  EXPECT_GT(view["bed"]["width"].get<double>(), 0);
  EXPECT_FALSE(fs::exists(p));  // opening alone writes nothing

  fs::path other = file("other.orva", twoShapeDesign().dump());
  ok({{"cmd", "replaceDesign"}, {"data", "file:" + other.string()}});
  // Saving may still be running when the command returns; without this wait the checks below could
  // look before the file is there.
  orva::EngineState::instance().waitForSave();
  ASSERT_TRUE(fs::exists(p));
  json saved = json::parse(slurp(p));
  EXPECT_EQ(saved["shapes"].size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "current.orva.tmp"));
}

TEST_F(Boundary, DamagedFileIsRefusedAndNeverOverwritten) {
  // Begins like a real design but stops before the bed's value, so it cannot be parsed.
  const std::string damaged = "{\"orvaDesign\": 1, \"bed\": ";
  fs::path p = file("current.orva", damaged);
  std::string e = error({{"cmd", "open"}, {"path", p.string()}});
  EXPECT_NE(e.find("damaged"), std::string::npos) << e;
  // Later edits must not write over the file the user may still rescue.
  fs::path other = file("other.orva", twoShapeDesign().dump());
  ok({{"cmd", "replaceDesign"}, {"data", "file:" + other.string()}});
  EXPECT_EQ(slurp(p), damaged);
}

TEST_F(Boundary, MalformedReplacementLeavesDesignUntouched) {
  fs::path good = file("good.orva", twoShapeDesign().dump());
  ok({{"cmd", "replaceDesign"}, {"data", "file:" + good.string()}});
  json before = ok({{"cmd", "design"}});

  // Each variant spoils one thing in an otherwise complete design, so a refusal points to that one
  // rule.
  json wrongType = twoShapeDesign();
  wrongType["shapes"][1]["lines"][0]["points"] = {0, 0, "x", 1};
  json dupId = twoShapeDesign();
  dupId["shapes"][1]["id"] = "s1";
  json noBed = twoShapeDesign();
  noBed.erase("bed");
  json zeroBed = twoShapeDesign();
  zeroBed["bed"]["width"] = 0;
  const std::string files[] = {"not json",   "[]",         "{\"hello\":1}", wrongType.dump(),
                               dupId.dump(), noBed.dump(), zeroBed.dump()};
  for (const auto& content : files) {
    fs::path bad = file("bad.orva", content);
    // error() gives "" for an accepted request, so any text here means a refusal. The whole design
    // is compared after each file, so a replacement applied halfway shows at the content that
    // caused it.
    EXPECT_NE(error({{"cmd", "replaceDesign"}, {"data", "file:" + bad.string()}}), "") << content;
    EXPECT_EQ(ok({{"cmd", "design"}}), before) << content;
  }
  // Unlike "open", which takes a missing file as a fresh design, a replacement from a missing file
  // is refused.
  EXPECT_NE(error({{"cmd", "replaceDesign"}, {"data", "file:" + (dir_ / "nope.orva").string()}}), "");
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

TEST_F(Boundary, KnownRevisionsLeaveLinesOut) {
  fs::path good = file("good.orva", twoShapeDesign().dump());
  json view = ok({{"cmd", "replaceDesign"}, {"data", "file:" + good.string()}});
  ASSERT_EQ(view["shapes"].size(), 2u);
  EXPECT_TRUE(view["shapes"][0].contains("lines"));
  // Four corners of x and y each make 8 numbers.
  EXPECT_EQ(view["shapes"][0]["lines"][0]["points"].size(), 8u);
  EXPECT_EQ(view["shapes"][0]["bounds"], json({0, 0, 5, 5}));
  EXPECT_EQ(view["shapeCounts"][view["layers"][0]["id"].get<std::string>()], 2);
  // The squares span x 0 to 5 and 10 to 15, so together they reach from 0 to 15, and from 0 to 5
  // in y.
  EXPECT_EQ(view["burnBounds"], json({0, 0, 15, 5}));

  // "known" maps shape ids to the revisions the caller holds. s1 is still at r1, so its lines are
  // left out; s2 is at r2, not "stale", so its lines are sent again.
  json again = ok({{"cmd", "beginChange"}, {"known", {{"s1", "r1"}, {"s2", "stale"}}}});
  EXPECT_FALSE(again["shapes"][0].contains("lines"));
  EXPECT_TRUE(again["shapes"][1].contains("lines"));
}

TEST_F(Boundary, UndoRefusedWhenNothingToUndo) {
  EXPECT_EQ(error({{"cmd", "undo"}}), "There is nothing to undo.");
  EXPECT_EQ(error({{"cmd", "redo"}}), "There is nothing to redo.");
  fs::path good = file("good.orva", twoShapeDesign().dump());
  json v = ok({{"cmd", "replaceDesign"}, {"data", "file:" + good.string()}});
  // A replacement is a single undo step: undoing it brings back the empty design from the reset,
  // and redoing it brings back both shapes.
  EXPECT_TRUE(v["canUndo"]);
  v = ok({{"cmd", "undo"}});
  EXPECT_EQ(v["shapes"].size(), 0u);
  EXPECT_TRUE(v["canRedo"]);
  v = ok({{"cmd", "redo"}});
  EXPECT_EQ(v["shapes"].size(), 2u);
}

TEST_F(Boundary, ConcurrentCallsAreSafe) {
  fs::path good = file("good.orva", twoShapeDesign().dump());
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Odd threads replace the design while even ones read it, 50 calls each. Refusals are only
        // counted here and checked once all the threads have joined.
        json r =
            t % 2 ? call({{"cmd", "replaceDesign"}, {"data", "file:" + good.string()}}) : call({{"cmd", "design"}});
        if (!r.contains("ok")) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(Boundary, RandomBytesNeverCrash) {
  // The fixed seed gives the same inputs on every run, so the number in a failure message
  // identifies the input again.
  std::mt19937 rng(1234);
  const std::string seeds[] = {R"({"cmd":"design"})", R"({"cmd":"redo","known":{"a":"1"}})",
                               R"({"cmd":"replaceDesign","data":"AAAA"})", R"({"cmd":"undo","known":{}})"};
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[i % 4];
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The position may be one past the last byte, which is valid for an insertion only; the
      // erase and overwrite cases check for it and then leave the string as it is.
      size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0:
          s.insert(pos, 1, char(rng() % 256));
          break;
        case 1:
          if (pos < s.size()) s.erase(pos, 1);
          break;
        default:
          if (pos < s.size()) s[pos] = char(rng() % 256);
      }
    }
    // Parsing without exceptions turns a bad reply into a discarded value, so the failure can name
    // its input. An edited request may still be a valid one, so "ok" is accepted as well as
    // "error".
    json r = json::parse(callRaw(s), nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << "reply is not JSON for input #" << i;
    ASSERT_TRUE(r.contains("ok") || r.contains("error"));
  }
}

}  // namespace
