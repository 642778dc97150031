// How far imports agree with what their authors meant, category by
// category: the drawings the tests are held to (shapes, structure,
// painting, masking, text, DXF), each imported through orva_call and compared
// cell by cell with its intent. The counters are the figures: the median
// agreement of each category (1 is perfect), its worst drawing, and for
// DXF how many drawings' extents agree to a hundredth of a millimetre.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "document.h"
#include "engine_state.h"
#include "fixtures/agreement.h"
#include "orva_ffi.h"

namespace {

nlohmann::json importShape(const orva::test::AgreementSample& s) {
  const std::string text = nlohmann::json{
      {"cmd", "importDrawing"},
      {"kind", s.kind},
      {"data", orva::base64Encode(s.file)},
      {"name", s.name}}.dump();
  intptr_t len = 0;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(text.data()), intptr_t(text.size()), &len);
  nlohmann::json out = nlohmann::json::parse(reply, reply + len);
  orva_free(reply, len);
  if (!out.contains("ok")) throw std::runtime_error(s.name + ": " + out.dump());
  return out["ok"]["shapes"].back();
}

void BM_ImportAgreement(benchmark::State& state, const std::string& category) {
  std::vector<orva::test::AgreementSample> samples;
  for (auto& s : orva::test::agreementSamples())
    if (s.category == category) samples.push_back(std::move(s));
  std::vector<double> figures;
  int extentsAgree = 0;
  for (auto _ : state) {
    figures.clear();
    extentsAgree = 0;
    for (const auto& s : samples) {
      orva::EngineState::instance().reset();
      const nlohmann::json shape = importShape(s);
      figures.push_back(orva::test::agreement(s.intent, shape, s.fromCorner));
      extentsAgree += orva::test::extentsAgree(s.intent, shape, 0.01);
    }
  }
  state.counters["median"] = orva::test::median(figures);
  state.counters["worst"] = figures.empty() ? 0 : *std::min_element(figures.begin(), figures.end());
  state.counters["drawings"] = double(samples.size());
  if (category == "dxf") state.counters["extentsAgree"] = extentsAgree;
}

BENCHMARK_CAPTURE(BM_ImportAgreement, shapes, std::string("shapes"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAgreement, structure, std::string("structure"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAgreement, painting, std::string("painting"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAgreement, masking, std::string("masking"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAgreement, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAgreement, dxf, std::string("dxf"))->Unit(benchmark::kMillisecond);

}  // namespace
