// Font families and the font names a text's settings store, through the engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_state.h"
#include "text_test_support.h"

using namespace orva::test;
using nlohmann::json;

namespace {

class TextFonts : public ::testing::Test {
 protected:
  void SetUp() override { orva::EngineState::instance().reset(); }
  void TearDown() override { orva::EngineState::instance().reset(); }
};

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

TEST_F(TextFonts, FamiliesListsTheInstalledScalableFamiliesOnceEachInOrder) {
  json families = ok({{"cmd", "families"}});
  ASSERT_TRUE(families.is_array());
  std::vector<std::string> names = families.get<std::vector<std::string>>();
  for (const char* wanted : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Mono"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), lessIgnoringCase));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // The default name is an alias, not an installed family.
  EXPECT_EQ(std::find(names.begin(), names.end(), "Helvetica"), names.end());
}

TEST_F(TextFonts, FontNameAndFamilyMapBothWays) {
  struct Case {
    const char* family;
    json name;             // what "fontName" answers
    const char* shownAs;  // what "fontFamily" answers for that name
  } cases[] = {
      {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans"},
      {"liberation serif", "Liberation Serif", "Liberation Serif"},  // the installed spelling
      // The default always resolves, through fontconfig's alias to the closest
      // installed sans-serif: the metric-compatible Liberation Sans here.
      {"Helvetica", "Helvetica", "Liberation Sans"},
      {"Arial", "Arial", "Liberation Sans"},
      {"sans-serif", "sans-serif", "DejaVu Sans"},
      {"No Such Family 42", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(ok({{"cmd", "fontName"}, {"family", c.family}}), c.name);
    if (c.shownAs) {
      EXPECT_EQ(ok({{"cmd", "fontFamily"}, {"font", c.name}}), c.shownAs);
    }
  }
  // A stored font nobody has installed shows under its own name, so the user
  // sees what the design asked for.
  EXPECT_EQ(ok({{"cmd", "fontFamily"}, {"font", "No Such Family 42"}}), "No Such Family 42");
  EXPECT_FALSE(error({{"cmd", "fontName"}}).empty());
}

TEST_F(TextFonts, HelveticaLaysOutInTheSansSerifItResolvesTo) {
  json a = addText("Orva", "Helvetica", 12);
  json b = addText("Orva", "Liberation Sans", 12);
  const json* ta = shapeById(b, a["selection"][0].get<std::string>());
  const json* tb = shapeById(b, b["selection"][0].get<std::string>());
  EXPECT_EQ((*ta)["lines"], (*tb)["lines"]);
  EXPECT_EQ((*ta)["text"]["fontName"], "Helvetica");
}

TEST_F(TextFonts, UnknownFontFallsBackAndStillBurns) {
  json view = addText("Orva", "No Such Family 42", 12);
  const json* t = shapeOfKind(view, "text");
  EXPECT_EQ((*t)["text"]["fontName"], "No Such Family 42");  // kept for a machine that has it
  EXPECT_GE((*t)["lines"].size(), 4u);
  EXPECT_GT((*t)["localSize"][0].get<double>(), 10);
}

}  // namespace
