// The fast reader of the engine's replies gives the tree Json::parse gives,
// value kinds and member order included, and refuses what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // A map that grows past many members after a large value, and names one
  // of them again at its end.
  std::string many = R"({"list":[)";
  for (int i = 0; i < 300; ++i) many += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
  many += "]";
  for (int i = 0; i < 40; ++i) many += ",\"m" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
  many += R"(,"m3":"again"})";
  expectSameTree(readJson(many), Json::parse(many), "many members");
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

// An element is taken over by comparing it with the earlier text in its
// place: a number that only starts with that text is a new number, and an
// element that is the earlier text followed by more than blanks is no list.
TEST(JsonReader, AnElementThatOnlyStartsWithItsEarlierTextIsReadAgain) {
  const std::string first = R"({"ok":{"shapes":[12,{"id":"a"},7,"t"]}})";
  JsonReuse none{{"ok", "shapes"}, {}, {}, {}};
  readJson(first, nullptr, &none);
  ASSERT_EQ(none.spans.size(), 4u);
  struct Case {
    const char* text;
    std::vector<std::pair<size_t, size_t>> same;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"ok":{"shapes":[123,{"id":"a"} ,7.5,"t"  ]}})", {{1, 1}, {3, 3}}},
           {R"({"ok":{"shapes":[12e1,{"id":"a"},70,"tt"]}})", {{1, 1}}},
           {R"({"ok":{"shapes":[12 ,{"id":"a"}
,7,"t"]}})",
            {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
       }) {
    JsonReuse again{{"ok", "shapes"}, none.spans, {}, {}};
    const Json read = readJson(c.text, nullptr, &again);
    EXPECT_EQ(again.same, c.same) << c.text;
    Json expected = Json::parse(c.text);
    for (const auto& [now, before] : c.same) expected["ok"]["shapes"][now] = nullptr;
    EXPECT_EQ(read, expected) << c.text;
  }
  for (const char* bad : {R"({"ok":{"shapes":[12,{"id":"a"}x,7,"t"]}})", R"({"ok":{"shapes":[12,{"id":"a"})"}) {
    JsonReuse broken{{"ok", "shapes"}, none.spans, {}, {}};
    EXPECT_THROW(readJson(bad, nullptr, &broken), std::runtime_error) << bad;
  }
}

// What the tree parser makes of a text: its tree, or nothing when it refuses.
std::optional<Json> treeParserReading(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST(JsonReader, AgreesWithTheTreeParserOnTrickyTexts) {
  const std::string texts[] = {
      // escapes, and control characters only when escaped
      R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u007f", "a\u0000b"])",
      "[\"\\u00",
      "[\"\\u00G0\"]",
      "[\"\\a\"]",
      "[\"a\nb\"]",
      std::string("[\"a\0b\"]", 7),
      // surrogate pairs, whole, lone, or with a wrong half
      R"(["\ud83d\ude00", "\uD83D\uDE00", "x\ud834\udd1ey"])",
      R"(["\ud83d"])",
      R"(["\ud83dx"])",
      R"(["\ud83d\u0041"])",
      R"(["\ude00\ud83d"])",
      R"(["\udbff\udfff"])",
      // UTF-8: well-formed, then cut short, overlong, a surrogate, past U+10FFFF, stray bytes
      "[\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"]",
      "{\"\xc3\xa9t\xc3\xa9\":1}",
      "[\"\xc3\"]",
      "[\"\xe4\xb8\"]",
      "[\"\xc0\xaf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xff\"]",
      "[\"a\x80z\"]",
      "{\"\xfe\":1}",
      "[\xc3\xa9]",
      // numbers: huge, tiny, negative zero, kinds at the 64-bit edges
      "[1e308,1.7976931348623157e308,-1.7976931348623157e308,1E+308]",
      "[1e309]",
      "[-1e309]",
      "[2.2250738585072014e-308,4.9e-324,1e-320]",
      "[1e-400,-1e-400,0e0,0.0e-999]",
      "[1e-99999999999999999999,-1e99999999999999999999]",
      "[1e99999999999999999999]",
      "[0." + std::string(400, '0') + "1,-0." + std::string(330, '0') + "1]",
      "[1" + std::string(400, '0') + "]",
      "[-0,-0.0,0,0.0,-0e0]",
      "[9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809]",
      "[18446744073709551615,18446744073709551616,-18446744073709551616]",
      "[123456789012345678901234567890,0.1234567890123456789,1.00000000000000011102230246251565]",
      "[00]",
      "[-01]",
      "[1.e5]",
      "[1e+]",
      "[0x10]",
      "[Infinity]",
      "[- 1]",
      // repeated names keep the first place and take the last value, at any level
      R"({"a":1,"b":{"x":1,"x":[2]},"a":{"y":null},"c":3})",
      R"({"":1,"":2})",
      // what follows the value
      "{} x",
      "[1]]",
      "1 2",
      "{}}",
      "nullx",
      "truefalse",
      "[1],",
      " [1] \t\r\n ",
      // no value at all
      "",
      " \n",
      // nesting up to the reader's limit
      nested(511),
      nested(512),
  };
  for (const std::string& text : texts) {
    const auto expected = treeParserReading(text);
    std::optional<Json> read;
    try {
      read = readJson(text);
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(read.has_value(), expected.has_value()) << text.substr(0, 80);
    if (expected) expectSameTree(*read, *expected, text.substr(0, 80));
  }
}

TEST(JsonReader, TextsAgreeWithTheTreeParserWhereverTheirEscapesFall) {
  // Texts are read sixteen or eight bytes at a time: every kind of byte that
  // needs a look, at every place in and across those words, before plain
  // text of every length, in a text that closes, in one cut short, and as a
  // name.
  const std::string looks[] = {
      "\\n",  "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xc3",
      "\x01", "\t",   "\\x",  "\\",      "\\u00"};
  for (const std::string& look : looks)
    for (size_t before = 0; before <= 33; ++before)
      for (size_t after : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(23)}) {
        std::string text(before, 'a');
        text += look;
        text += std::string(after, 'G');
        text += "\\n";
        for (const std::string& whole : {"[\"" + text + "\"]", "[\"" + text, "{\"" + text + "\":" + "1}"}) {
          const auto expected = treeParserReading(whole);
          std::optional<Json> read;
          try {
            read = readJson(whole);
          } catch (const std::runtime_error&) {
          }
          ASSERT_EQ(read.has_value(), expected.has_value()) << whole;
          if (expected) expectSameTree(*read, *expected, whole);
        }
      }
}

TEST(JsonReader, RefusesNestingPastItsLimitNamingTheByte) {
  EXPECT_NO_THROW(readJson(nested(512)));
  try {
    readJson(nested(513));
    ADD_FAILURE() << "513 levels were read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("at byte 512"), std::string::npos) << e.what();
  }
  const std::string deepMap = std::string(512, '[') + "{\"a\":1}" + std::string(512, ']');
  EXPECT_THROW(readJson(deepMap), std::runtime_error);
  // A tapped list's elements count from the tap's own depth.
  std::vector<double> numbers;
  JsonTap tap{{"ok"}, &numbers};
  EXPECT_NO_THROW(readJson("{\"ok\":[" + nested(510) + "]}", &tap));
  EXPECT_THROW(readJson("{\"ok\":[" + nested(511) + "]}", &tap), std::runtime_error);
}

TEST(JsonReader, ErrorsNameTheByteWhereTheTextGoesWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1,2,]", "at byte 5"}, {"{\"a\":1 \"b\":2}", "at byte 7"}, {"[\"abc", "at byte 5"}, {"[1] x", "at byte 4"},
      {"", "at byte 0"},
  };
  for (const auto& [text, where] : cases) {
    try {
      readJson(text);
      ADD_FAILURE() << text << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << text << ": " << e.what();
    }
  }
}

TEST(JsonReader, TapsOnlyTheListOnItsPath) {
  struct Case {
    const char* text;
    std::vector<std::string> path;
    bool found;
    std::vector<double> numbers;
    const char* tree;  // the tree the reader gives back
  };
  const Case cases[] = {
      // absent: everything stays
      {R"({"ok":{"other":[1]}})", {"ok", "moves"}, false, {}, R"({"ok":{"other":[1]}})"},
      // not a list: it stays in the tree
      {R"({"ok":{"moves":{"a":[1]}}})", {"ok", "moves"}, false, {}, R"({"ok":{"moves":{"a":[1]}}})"},
      {R"({"ok":{"moves":"1,2"}})", {"ok", "moves"}, false, {}, R"({"ok":{"moves":"1,2"}})"},
      // nested deeper, or a map above it that is not on the path
      {R"({"ok":{"a":{"moves":[1]},"moves":[2,3]}})", {"ok", "moves"}, true, {2, 3}, R"({"ok":{"a":{"moves":[1]}}})"},
      {R"({"x":{"ok":{"moves":[1]}},"ok":{"moves":[4]}})",
       {"ok", "moves"},
       true,
       {4},
       R"({"x":{"ok":{"moves":[1]}},"ok":{}})"},
      // a three-member path, and a list under the root that is the path's end
      {R"({"ok":{"burn":{"moves":[1e3,-0.5]}}})", {"ok", "burn", "moves"}, true, {1000, -0.5}, R"({"ok":{"burn":{}}})"},
      {R"({"moves":[7],"n":1})", {"moves"}, true, {7}, R"({"n":1})"},
      // repeated: the first list is tapped, a later one stays
      {R"({"ok":{"moves":[1],"moves":[2]}})", {"ok", "moves"}, true, {1}, R"({"ok":{"moves":[2]}})"},
      // empty, and elements that are no numbers
      {R"({"ok":{"moves":[ ]}})", {"ok", "moves"}, true, {}, R"({"ok":{}})"},
      // too small for any but zero, as the tree parser reads it
      {R"({"ok":{"moves":[1e-400,-2.5e-999,5e-324]}})", {"ok", "moves"}, true, {0, -0.0, 5e-324}, R"({"ok":{}})"},
      {R"({"ok":{"moves":[true,null,{"a":1},"s",[2],3]}})", {"ok", "moves"}, true, {0, 0, 0, 0, 0, 3}, R"({"ok":{}})"},
  };
  for (const Case& c : cases) {
    std::vector<double> numbers;
    JsonTap tap{c.path, &numbers};
    const Json tree = readJson(c.text, &tap);
    EXPECT_EQ(tap.found, c.found) << c.text;
    EXPECT_EQ(numbers, c.numbers) << c.text;
    expectSameTree(tree, Json::parse(c.tree), c.text);
  }
  // A malformed element of the tapped list fails the whole reading.
  for (const char* bad : {R"({"ok":{"moves":[1,01]}})", R"({"ok":{"moves":[1,]}})", R"({"ok":{"moves":[1e400]}})"}) {
    std::vector<double> numbers;
    JsonTap tap{{"ok", "moves"}, &numbers};
    EXPECT_THROW(readJson(bad, &tap), std::runtime_error) << bad;
  }
}

TEST(JsonReader, ReusesOnlyElementsWhoseTextIsTheSame) {
  const std::string first = R"({"ok":{"shapes":[{"id":"a","x":1},{"id":"b","x":[1,2]},"t",null,{"id":"c"}]}})";
  JsonReuse none{{"ok", "shapes"}, {}, {}, {}};
  readJson(first, nullptr, &none);
  ASSERT_EQ(none.spans.size(), 5u);

  // a changed, b unchanged but moved, "t" unchanged in place, null dropped, c
  // with a blank inside (a changed text), d new
  const std::string second =
      R"({"ok":{"shapes":[{"id":"b","x":[1,2]},{"id":"a","x":2},"t",{"id": "c"},{"id":"d"}],"more":[{"id":"a","x":1}]}})";
  JsonReuse again{{"ok", "shapes"}, none.spans, {}, {}};
  const Json read = readJson(second, nullptr, &again);
  EXPECT_EQ(again.same, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {2, 2}}));
  ASSERT_EQ(again.spans.size(), 5u);
  for (const auto& span : again.spans) {
    ASSERT_GE(span.data(), second.data());
    ASSERT_LE(span.data() + span.size(), second.data() + second.size());
  }
  EXPECT_EQ(again.spans[3], R"({"id": "c"})");
  Json expected = Json::parse(second);
  for (const auto& [now, before] : again.same) expected["ok"]["shapes"][now] = nullptr;
  expectSameTree(read, expected, "second");
  // Only the list on the path is reused: the same text elsewhere is read.
  EXPECT_EQ(read["ok"]["more"][0], Json::parse(R"({"id":"a","x":1})"));

  // A new element that is malformed still fails the reading, and so does a
  // list or a text the reply never closes.
  for (const char* bad :
       {R"({"ok":{"shapes":[{"id":"a","x":1},{"id":01}]}})", R"({"ok":{"shapes":[{"id":"a","x":1},[1,{"y":2})",
        R"({"ok":{"shapes":[{"id":"a","x":1},"t)", R"({"ok":{"shapes":[{"id":"a","x":1}}})"}) {
    JsonReuse broken{{"ok", "shapes"}, none.spans, {}, {}};
    EXPECT_THROW(readJson(bad, nullptr, &broken), std::runtime_error) << bad;
  }
}

}  // namespace
