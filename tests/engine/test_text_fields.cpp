// Text fields filled from the design's variables, and the CSV reader behind
// the merge.
#include <gtest/gtest.h>

#include "command_table.h"
#include "text/csv_table.h"
#include "text/text_fields.h"

namespace {

using orva::Json;

// A merge with awkward edges: " City " is found by {city} only if header spaces and case are
// ignored, and the second row is short, with no cell for the city.
orva::Variables merged() {
  orva::Variables v;
  v.serial = 7;
  v.serialDigits = 3;
  v.mergeHeaders = Json::array({"name", " City ", "empty"});
  v.mergeRows = Json::array({Json::array({"Ada", "London", ""}), Json::array({"Linus"})});
  return v;
}

TEST(TextFields, FillsEveryKindOfField) {
  struct Case {
    const char* text;
    // Serial, digits and row replace those of merged() for each case; the headers and rows stay
    // the same.
    int64_t serial, digits, row;
    const char* shown;
  } cases[] = {
      {"No {serial}", 7, 3, 0, "No 007"},
      {"{serial}", 12345, 3, 0, "12345"},  // more digits than asked are kept
      {"{serial}", -5, 3, 0, "-005"},      // the sign goes in front of the padding
      {"{serial}", 5, 0, 0, "5"},
      {"{SERIAL}/{ serial }", 1, 2, 0, "01/01"},  // names ignore case and surrounding spaces
      {"Made {date}", 1, 3, 0, "Made 2024-05-06"},
      {"Hi {name} of {city}", 1, 3, 0, "Hi Ada of London"},
      {"{name}", 1, 3, 1, "Linus"},
      {"[{city}]", 1, 3, 1, "[]"},  // a short row's missing cell is empty
      {"[{empty}]", 1, 3, 0, "[]"},
      {"[{name}]", 1, 3, 2, "[]"},                    // every row used: the field burns nothing
      {"{nosuch} {x y}", 1, 3, 0, "{nosuch} {x y}"},  // not a field: kept as typed
      {"{} {{name}} }{", 1, 3, 0, "{} {Ada} }{"},
      {"{name", 1, 3, 0, "{name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    orva::Variables v = merged();
    v.serial = c.serial;
    v.serialDigits = c.digits;
    v.row = c.row;
    // The date is handed in as text, so the expected result does not depend on the day the test
    // runs.
    EXPECT_EQ(orva::fillFields(c.text, v, "2024-05-06"), c.shown);
  }
}

TEST(TextFields, WithoutAMergeColumnFieldsStayAsTyped) {
  orva::Variables v;  // no merge at all
  // With no column of that name the field stays as typed, unlike a known column past its last row,
  // which becomes empty. The serial shows the defaults: 1, padded to three digits.
  EXPECT_EQ(orva::fillFields("Dear {name}, no {serial}", v, "d"), "Dear {name}, no 001");
  // The lowest value has no positive counterpart in 64 bits, so taking off its sign by plain
  // negation would overflow. Its 19 digits need no padding.
  EXPECT_EQ(orva::serialText(INT64_MIN, 3), "-9223372036854775808");
}

TEST(TextFields, RecognisesFieldsAsTheSettingsDo) {
  EXPECT_TRUE(orva::hasFields("{serial}"));
  EXPECT_TRUE(orva::hasFields("a {name} b"));
  EXPECT_FALSE(orva::hasFields("{}"));
  EXPECT_FALSE(orva::hasFields("{ no close"));
  // Both braces are there, but the closing one comes first, so they enclose nothing.
  EXPECT_FALSE(orva::hasFields("plain } {"));
  // Ten characters is the length of a date written like 2024-05-06.
  EXPECT_EQ(orva::todayText().size(), 10u);
}

TEST(CsvTable, ReadsWhatSpreadsheetsWrite) {
  struct Case {
    const char* name;
    // A std::string and not a C string, because the UTF-16 case holds zero bytes. That case passes
    // its length, 16, and splits its literal after the byte order mark so that the "a" is not read
    // as part of the hex escape.
    std::string bytes;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"plain",
       "name,city\nAda,London\nLinus,Helsinki\n",
       {"name", "city"},
       {{"Ada", "London"}, {"Linus", "Helsinki"}}},
      {"crlf, no final break", "name,city\r\nAda,London", {"name", "city"}, {{"Ada", "London"}}},
      {"old mac breaks", "a,b\rx,y\r", {"a", "b"}, {{"x", "y"}}},
      {"quotes",
       "name,quote\n\"Smith, J.\",\"He said \"\"hi\"\"\"\n",
       {"name", "quote"},
       {{"Smith, J.", "He said \"hi\""}}},
      {"line breaks in quotes",
       "name,address\n\"Ada\",\"1 Road\r\nLondon\"\nB,\"x\ny\"\n",
       {"name", "address"},
       {{"Ada", "1 Road\nLondon"}, {"B", "x\ny"}}},
      {"empty cells and short rows", "a,b,c\n1,,3\n4\n", {"a", "b", "c"}, {{"1", "", "3"}, {"4", "", ""}}},
      {"blank lines skipped", "\n\na,b\n\n1,2\n,\n\n3,4\n\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"header trimmed, trailing separator", " name , city ,\nA,B,\n", {"name", "city"}, {{"A", "B", ""}}},
      {"utf-8 mark", "\xEF\xBB\xBFname\nZo\xC3\xAB\n", {"name"}, {{"Zo\xC3\xAB"}}},
      {"semicolons", "name;price\nTea;1,50\n", {"name", "price"}, {{"Tea", "1,50"}}},
      {"tabs", "name\tcity\nAda\tLondon\n", {"name", "city"}, {{"Ada", "London"}}},
      {"windows-1252", "name\nZo\xEB \x80\n", {"name"}, {{"Zo\xC3\xAB \xE2\x82\xAC"}}},
      {"utf-16",
       std::string("\xFF\xFE"
                   "a\0,\0b\0\n\0\xE9\0,\0x\0",
                   16),
       {"a", "b"},
       {{"\xC3\xA9", "x"}}},
      {"stray quote inside a cell", "size,name\n5\" tile,A\n", {"size", "name"}, {{"5\" tile", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orva::CsvTable t = orva::parseCsv(c.bytes);
    EXPECT_EQ(t.headers, c.headers);
    // Short rows are filled up with empty cells to the header's width, while a longer row keeps
    // its extra cell, as in {"A", "B", ""} under two headers.
    EXPECT_EQ(t.rows, c.rows);
  }
}

TEST(CsvTable, RefusesWhatHoldsNoRows) {
  // In turn: no bytes, blank lines alone, a header with no rows below it, and a quote still open
  // at the end of the input.
  for (std::string bytes :
       {std::string(""), std::string("\n\n"), std::string("name,city\n"), std::string("name\n\"Ada\nLondon\n")}) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW(orva::parseCsv(bytes), orva::CommandError);
  }
  try {
    orva::parseCsv("a\nok\n\"open\n");
  } catch (const orva::CommandError& e) {
    // The message names the line where the open quote began, the third, and not the end of the
    // input, where the missing quote is noticed.
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

}  // namespace
