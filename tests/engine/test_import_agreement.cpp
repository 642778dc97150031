// The importers against what authors meant: drawings made here, each with
// the areas and lines it was drawn to burn, imported and compared cell by
// cell. Every drawing must agree nearly whole, and every DXF drawing's
// extents to the hundredth of a millimetre.
#include <gtest/gtest.h>

#include <map>

#include "fixtures/agreement.h"
#include "fixtures/import_helpers.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class Agreement : public EngineTest {};

TEST_F(Agreement, EveryDrawingBurnsWhatItsAuthorMeant) {
  std::map<std::string, std::vector<double>> byCategory;
  for (const AgreementSample& s : agreementSamples()) {
    orva::EngineState::instance().reset();
    // A drawing refused whole agrees not at all.
    const json r = call({{"cmd", "importDrawing"}, {"kind", s.kind}, {"data", data(s.file)}, {"name", s.name}});
    const double a = r.contains("ok") ? agreement(s.intent, lastShape(r["ok"]), s.fromCorner) : 0;
    byCategory[s.category].push_back(a);
    EXPECT_GE(a, 0.95) << s.category << ": " << s.name << " " << r.dump().substr(0, 300);
    if (s.kind == "dxf" && r.contains("ok")) {
      EXPECT_TRUE(extentsAgree(s.intent, lastShape(r["ok"]), 0.01)) << s.name;
    }
  }
  for (const char* c : {"shapes", "structure", "painting", "masking", "text", "dxf"}) {
    ASSERT_GE(byCategory[c].size(), 4u) << c;
    EXPECT_GE(median(byCategory[c]), 0.98) << c;
  }
}

TEST_F(Agreement, TheMeasureTellsADrawingThatBurnsTooMuch) {
  // The measure itself: a clip ignored burns the whole page where a
  // quarter was meant, and that must show.
  const AgreementSample* clip = nullptr;
  const auto samples = agreementSamples();
  for (const auto& s : samples)
    if (s.name == "clip group") clip = &s;
  ASSERT_NE(clip, nullptr);
  const json whole = lastShape(importDrawing("svg",
                                             "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' "
                                             "height='100mm' viewBox='0 0 100 100'><rect width='100' "
                                             "height='100'/></svg>"));
  EXPECT_LT(agreement(clip->intent, whole, false), 0.2);
}

}  // namespace
