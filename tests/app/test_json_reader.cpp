// The fast reader of the engine's replies gives the tree Json::parse gives,
// value kinds and member order included, and refuses what it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "json_reader.h"

namespace {

// Same dump and the same kind at every level (5 unsigned, -5 signed, 5.0 real).
void expectSameTree(const Json& a, const Json& b, const std::string& where) {
  ASSERT_EQ(a.type(), b.type()) << where;
  if (a.is_object()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j) {
      ASSERT_EQ(i.key(), j.key()) << where;
      expectSameTree(*i, *j, where + "." + i.key());
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t k = 0; k < a.size(); ++k) expectSameTree(a[k], b[k], where + "[" + std::to_string(k) + "]");
  } else if (a.is_number_float() && std::isnan(a.get<double>())) {
    EXPECT_TRUE(std::isnan(b.get<double>())) << where;
  } else {
    EXPECT_EQ(a, b) << where;
    EXPECT_EQ(a.dump(), b.dump()) << where;
  }
}

TEST(JsonReader, ReadsWhatTheTreeParserReads) {
  const char* texts[] = {
      R"({"ok":{"shapes":[{"id":"a","rev":"3","transform":[1,0,0,1,12.5,-3.25e-2]}],"canUndo":true}})",
      R"([0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
      R"([0.1,1e5,1E-5,-2.5e+3,123456789.123456789,5e-324,1.7976931348623157e308,0.30000000000000004])",
      R"(["plain","\"\\\/\b\f\n\r\t","\u00e9\u4e2d\ud83d\ude00","é中😀",""])",
      R"({"b":1,"a":2,"b":3})",
      " \n\t{ \"x\" : [ ] , \"y\" : { } , \"z\" : null , \"w\" : false } \r\n",
      "true",
      "\"alone\"",
      "-12",
      R"({"ok":{"text":"G0 X1\nG1 X2 S100\n","nested":[[[[{"deep":[1,[2,[3]]]}]]]]}})",
  };
  for (const char* text : texts) expectSameTree(readJson(text), Json::parse(text), text);
}

TEST(JsonReader, RefusesWhatTheTreeParserRefuses) {
  const char* bad[] = {
      "",        "   ",        "{",       "[1,]",      "[1 2]",       "{\"a\" 1}",     "{\"a\":1,}",
      "{a:1}",   "[01]",       "[1.]",    "[.5]",      "[1e]",        "[-]",           "[+1]",
      "tru",     "nul",        "[\"a]",   "[\"\\x\"]", "[\"\\u12\"]", "[\"\\ud800\"]", "[\"\\udc00\"]",
      "[1] [2]", "[\"a\tb\"]", "[1e400]", "[NaN]",     "{\"a\":}",    "[,1]",
  };
  for (const char* text : bad) {
    EXPECT_THROW(readJson(text), std::runtime_error) << text;
    EXPECT_THROW({ Json parsed = Json::parse(text); }, Json::exception) << text;
  }
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_THROW(readJson(deep), std::runtime_error);
}

TEST(JsonReader, TapsOneListIntoNumbers) {
  std::vector<double> numbers;
  JsonTap tap{{"ok", "moves"}, &numbers};
  const Json tree =
      readJson(R"({"ok":{"name":"n","moves":[1,2.5,-3,"x",[4],null],"more":{"moves":[9]}},"moves":[8]})", &tap);
  EXPECT_TRUE(tap.found);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2.5, -3, 0, 0, 0}));
  EXPECT_EQ(tree, Json::parse(R"({"ok":{"name":"n","more":{"moves":[9]}},"moves":[8]})"));
  // A member that is no list stays in the tree.
  numbers.clear();
  JsonTap other{{"ok", "moves"}, &numbers};
  EXPECT_EQ(readJson(R"({"ok":{"moves":5}})", &other), Json::parse(R"({"ok":{"moves":5}})"));
  EXPECT_FALSE(other.found);
}

TEST(JsonReader, ElementsWithTheirEarlierTextAreLeftForTheCaller) {
  const std::string first = R"({"ok":{"shapes":[{"id":"a","x":1},{"id":"b","s":"q\"]"},7],"n":1}})";
  JsonReuse none{{"ok", "shapes"}, {}, {}, {}};
  EXPECT_EQ(readJson(first, nullptr, &none), Json::parse(first));
  ASSERT_EQ(none.spans.size(), 3u);
  EXPECT_EQ(none.spans[0], R"({"id":"a","x":1})");
  EXPECT_EQ(none.spans[1], R"({"id":"b","s":"q\"]"})");
  EXPECT_EQ(none.spans[2], "7");
  EXPECT_TRUE(none.same.empty());

  const std::string second = R"({"ok":{"shapes":[ {"id":"b","s":"q\"]"} , {"id":"a","x":2},7 ],"n":1}})";
  JsonReuse again{{"ok", "shapes"}, none.spans, {}, {}};
  const Json read = readJson(second, nullptr, &again);
  EXPECT_EQ(again.same, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {2, 2}}));
  EXPECT_TRUE(read["ok"]["shapes"][0].is_null());
  EXPECT_EQ(read["ok"]["shapes"][1], Json::parse(R"({"id":"a","x":2})"));
  EXPECT_TRUE(read["ok"]["shapes"][2].is_null());
  EXPECT_EQ(read["ok"]["n"], 1);
}

}  // namespace
