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
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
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

std::vector<std::string> installedFamilies() { return ok({{"cmd", "families"}}).get<std::vector<std::string>>(); }

bool installed(const json& family) {
  const auto names = installedFamilies();
  return family.is_string() && std::find(names.begin(), names.end(), family.get<std::string>()) != names.end();
}

// Which installed family an alias lands on is fontconfig's choice and differs
// from machine to machine; that it lands on one, and names it, is ours.
TEST_F(TextFonts, FontNameAndFamilyMapBothWays) {
  struct Case {
    const char* family;
    json name;            // what "fontName" answers
    const char* shownAs;  // what "fontFamily" answers for that name, when it is fixed
  } cases[] = {
      {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans"},
      {"liberation serif", "Liberation Serif", "Liberation Serif"},  // the installed spelling
      // The default and the generic names always resolve, to some installed family.
      {"Helvetica", "Helvetica", nullptr},
      {"sans-serif", "sans-serif", nullptr},
      {"No Such Family 42", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(ok({{"cmd", "fontName"}, {"family", c.family}}), c.name);
    if (c.name.is_null()) continue;
    const json shown = ok({{"cmd", "fontFamily"}, {"font", c.name}});
    EXPECT_TRUE(installed(shown)) << shown;
    if (c.shownAs) {
      EXPECT_EQ(shown, c.shownAs);
    }
  }
  // Every installed family maps to a name that maps back to it.
  for (const auto& family : installedFamilies()) {
    SCOPED_TRACE(family);
    const json name = ok({{"cmd", "fontName"}, {"family", family}});
    ASSERT_TRUE(name.is_string());
    EXPECT_EQ(ok({{"cmd", "fontFamily"}, {"font", name}}), family);
  }
  // A stored font nobody has installed shows under its own name, so the user
  // sees what the design asked for.
  EXPECT_EQ(ok({{"cmd", "fontFamily"}, {"font", "No Such Family 42"}}), "No Such Family 42");
}

TEST_F(TextFonts, HelveticaLaysOutInTheSansSerifItResolvesTo) {
  const json family = ok({{"cmd", "fontFamily"}, {"font", "Helvetica"}});
  ASSERT_TRUE(installed(family)) << family;
  json a = addText("Orva", "Helvetica", 12);
  json b = addText("Orva", family.get<std::string>(), 12);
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
