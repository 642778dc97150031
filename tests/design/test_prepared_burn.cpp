// Reading a prepared burn's reply text: the moves straight into the packed
// array, everything else into the tree, and the engine's refusals.
#include <gtest/gtest.h>

#include "design/burn_preview.h"
#include "design/prepared_burn.h"
#include "design_fixture.h"

namespace {

TEST(ReadPreparedBurn, Table) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<double> moves;
    Json burn;
  } cases[] = {
      {"moves out, the rest kept in order",
       R"({"ok":{"name":"Design","bed":[400,300],"moves":[1,2,0.5,1,3.25,4,0,0],"layers":[{"name":"a","detail":"b"}],"text":"G0"}})",
       {1, 2, 0.5, 1, 3.25, 4, 0, 0},
       Json::parse(R"({"name":"Design","bed":[400,300],"layers":[{"name":"a","detail":"b"}],"text":"G0"})")},
      {"leftover numbers dropped", R"({"ok":{"name":"n","moves":[1,2,3,4,5,6]}})", {1, 2, 3, 4},
       Json::parse(R"({"name":"n"})")},
      {"what is not a number counts 0", R"({"ok":{"name":"n","moves":[7,"x",null,[2,[3]],{"a":1},true,-1,18446744073709551615]}})",
       {7, 0, 0, 0, 0, 0, -1, 18446744073709551615.0}, Json::parse(R"({"name":"n"})")},
      {"moves deeper down are plain members",
       R"({"ok":{"name":"n","layers":[{"moves":[1,2]}],"extra":{"moves":[9]}}})", {},
       Json::parse(R"({"name":"n","layers":[{"moves":[1,2]}],"extra":{"moves":[9]}})")},
      {"no moves", R"({"ok":{"name":"n","moves":[]}})", {}, Json::parse(R"({"name":"n"})")},
      {"a later key wins, as in a tree", R"({"ok":{"name":"a","name":"b"}})", {}, Json::parse(R"({"name":"b"})")},
  };
  for (const auto& c : cases) {
    const PreparedBurn got = readPreparedBurn(c.text);
    EXPECT_EQ(got.moves, c.moves) << c.what;
    EXPECT_EQ(got.burn, c.burn) << c.what;
    EXPECT_EQ(got.burn.dump(), c.burn.dump()) << c.what;  // the key order too
  }
}

TEST(ReadPreparedBurn, RefusalsAndBadTextsRaiseClearly) {
  try {
    readPreparedBurn(R"({"error":"Nothing to burn: every layer is off."})");
    FAIL() << "no refusal";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message, "Nothing to burn: every layer is off.");
  }
  for (const char* bad : {"", "{", R"({"ok":{"name":"n","moves":[1,2)", R"({"ok":5})", R"({"ok":{"moves":[]}})",
                          R"({"ok":{"name":3}})", "[1]", R"({"ok":{"name":"n"}} trailing)"})
    EXPECT_THROW(readPreparedBurn(bad), std::runtime_error) << bad;
}

class PreparedBurnFromTheEngine : public DesignFixture {};

TEST_F(PreparedBurnFromTheEngine, ReadsTheSameAsTheTreeDoes) {
  addRect(20, 20, 40, 30);
  addRect(100, 60, 10, 10);
  const Json args{{"scanOffsets", nullptr}, {"rotary", nullptr}};
  const std::string text = Engine::shared().callText("prepareBurn", args);
  const PreparedBurn read = readPreparedBurn(text);
  Json tree = Json::parse(text)["ok"];
  EXPECT_FALSE(read.moves.empty());
  EXPECT_EQ(read.moves, packMoves(tree["moves"]));
  tree.erase("moves");
  EXPECT_EQ(read.burn, tree);
}

}  // namespace
