// The web page's first load over loopback, and what the Home Assistant link
// costs a running job: lines per second with and without the link, and the
// state messages a broker receives meanwhile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "bridge_rig.h"
#include "home_assistant.h"
#include "mosquitto_broker.h"

using namespace bridge;
using namespace std::chrono_literals;

namespace {

std::filesystem::path benchDir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() / ("orva-bench-" + std::to_string(::getpid()) + tag);
  std::filesystem::create_directories(dir);
  return dir;
}

// What a browser fetches the first time: the page and the three pictures
// it names, each on a fresh connection, nothing cached.
void PageFirstLoad(benchmark::State& state) {
  BridgeRig rig(benchDir("-page"));
  int port = rig.server->port();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const char* path : {"/", "/icon.svg", "/lockup.svg", "/apple-touch-icon.png"}) {
      httplib::Client c("127.0.0.1", port);
      auto r = c.Get(path);
      if (!r || r->status != 200) state.SkipWithError("a page file didn't load");
      else bytes += r->body.size();
    }
  }
  state.counters["first_load_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PageFirstLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> jobLines(size_t n) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i)
    lines.push_back("G1X" + std::to_string(i % 400) + ".25Y" + std::to_string(i % 300) + ".5S500");
  return lines;
}

// A job through the fake controller at full speed; with the link on, the
// link looks at the machine on every millisecond tick (a thousand times its
// real pace) and publishes each state that differs.
void streamJob(benchmark::State& state, bool withLink) {
  auto dir = benchDir(withLink ? "-link" : "-nolink");
  BridgeRig rig(dir / "rig");
  std::unique_ptr<MosquittoBroker> broker;
  std::unique_ptr<HomeAssistantListener> listener;
  OneShot quit;
  std::unique_ptr<HomeAssistant> link;
  if (withLink) {
    broker = std::make_unique<MosquittoBroker>(dir);
    if (!broker->ok()) {
      state.SkipWithError("mosquitto didn't start");
      return;
    }
    listener = std::make_unique<HomeAssistantListener>(*broker, std::vector<std::string>{"orva/+/state"});
    Config c = rig.store->get();
    c.mqttBroker = broker->address();
    c.mqttCamera = false;
    rig.store->update([&](Config& k) { k = c; });
    HaTiming t;
    t.tick = 1ms;
    link = std::make_unique<HomeAssistant>(
        *rig.machine, *rig.camera, [&] { return rig.store->get(); }, quit, [](const std::string&) {},
        HaOptions{"bench.local", "bench", t});
    if (!rig.fake->waitFor([&] { return link->status().connected; }, 20s)) {
      state.SkipWithError("the link didn't connect");
      quit.raise();
      return;
    }
  }
  auto lines = jobLines(20000);
  size_t before = 0;
  if (listener) before = listener->messages().size();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rig.machine->startJob("bench", lines, nullptr);
    rig.fake->waitFor(
        [&] {
          auto j = rig.machine->snapshot().job;
          return j && !isActive(j->state);
        },
        120s);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["lines_per_s"] = static_cast<double>(lines.size() * state.iterations()) / seconds;
  if (listener) state.counters["states_per_s"] = static_cast<double>(listener->messages().size() - before) / seconds;
  quit.raise();
}

void StreamJobWithoutLink(benchmark::State& state) { streamJob(state, false); }
BENCHMARK(StreamJobWithoutLink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void StreamJobWithLink(benchmark::State& state) { streamJob(state, true); }
BENCHMARK(StreamJobWithLink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
