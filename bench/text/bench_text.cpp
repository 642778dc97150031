// Text layout speed: a page of 12-point text, and retyping one character of
// a short text through the engine as the inspector does.
#include <benchmark/benchmark.h>

#include <string>

#include "engine_call.h"
#include "engine_state.h"
#include "text/text_layout.h"

namespace {

constexpr double kTwelvePoint = 12 * 25.4 / 72;  // mm

std::string words(size_t characters) {
  static const std::string sample =
      "The quick brown fox jumps over the lazy dog; Waffles, AV kerning and fi ligatures. ";
  std::string out;
  while (out.size() < characters) {
    out += sample;
    // Breaks the line whenever the last append crossed a multiple of 240. With the 83-character
    // sample, sizes run 83, 166, 249, and 249 % 240 = 9 is below 83, so a newline follows.
    if (out.size() % 240 < sample.size()) out += "\n";
  }
  out.resize(characters);
  return out;
}

void LayoutTwoThousandCharacters(benchmark::State& state) {
  orva::TextSettings settings;
  settings.fontName = "Helvetica";
  settings.size = kTwelvePoint;
  const std::string text = words(2000);
  orva::layoutText(settings, text, "L1");  // the first layout reads the font and its glyphs once
  size_t points = 0;
  for (auto _ : state) {
    auto lines = orva::layoutText(settings, text, "L1");
    // Restarted each round, so the counter reports one layout's total rather than a sum over
    // iterations.
    points = 0;
    for (const auto& l : lines) points += l.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["points"] = double(points);
}
BENCHMARK(LayoutTwoThousandCharacters)->Unit(benchmark::kMillisecond);

void AddTextTwoThousandCharactersThroughTheEngine(benchmark::State& state) {
  const std::string text = words(2000);
  nlohmann::json req = {{"cmd", "addText"},
                        {"text", {{"string", text}, {"fontName", "Helvetica"}, {"size", kTwelvePoint}}}};
  const std::string bytes = req.dump();
  for (auto _ : state) {
    state.PauseTiming();
    // Without the reset, texts from earlier iterations would pile up in the engine; the pause
    // keeps its cost out of the figure.
    orva::EngineState::instance().reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(orva::test::callRaw(bytes));
  }
}
BENCHMARK(AddTextTwoThousandCharactersThroughTheEngine)->Unit(benchmark::kMillisecond);

void RetypeOneCharacterOfTwoHundred(benchmark::State& state) {
  orva::EngineState::instance().reset();
  const std::string base = words(200);
  nlohmann::json add = {{"cmd", "addText"},
                        {"text", {{"string", base}, {"fontName", "Helvetica"}, {"size", kTwelvePoint}}}};
  nlohmann::json view = orva::test::ok(add);
  const std::string id = view["selection"][0];
  // The application names every shape it holds; the reply carries the changed text's lines.
  std::string requests[2];
  for (int k = 0; k < 2; ++k) {
    std::string s = base;
    // Index 100 falls on the "o" of the second "fox", so both variants differ from the base and
    // from each other.
    s[100] = k ? 'X' : 'Y';
    requests[k] = nlohmann::json{
        {"cmd", "setText"},
        {"text", {{"string", s}, {"fontName", "Helvetica"}, {"size", kTwelvePoint}}},
        {"known",
         {{id, "0"}}}}.dump();
  }
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orva::test::callRaw(requests[k]));
    // Alternating the requests makes every call a real change; repeating one would send text the
    // shape already has.
    k ^= 1;
  }
}
BENCHMARK(RetypeOneCharacterOfTwoHundred)->Unit(benchmark::kMillisecond);

}  // namespace
