// The bridge road's two waits a user feels, against the real bridge program
// and real avahi-daemons:
//   StatusRoundTrip   one status read while the bridge streams a job to a
//                     laser on a 115,200-baud link (manual time per read);
//   AppearsInConnect  from a bridge's announcement starting to its row in
//                     the connect screen (needs root: network namespaces).
//
//   bin/bench_bridge_road
#include <benchmark/benchmark.h>

#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "laser/bridge_client.h"
#include "laser/connect_view.h"
#include "mdns_lab.h"
#include "road_fixture.h"

namespace {

std::filesystem::path benchFolder(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() / ("orva-bench-" + tag + "-" + std::to_string(::getpid()));
  // A process id can come round again, so whatever an earlier run left under the same name is
  // cleared first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void StatusRoundTrip(benchmark::State& state) {
  roadApp();
  const auto dir = benchFolder("status");
  {
    FakeGrbl::Options slow;
    // A byte takes ten bits on the serial line with its start and stop bits: 115,200 / 10 = 11,520
    // bytes a second.
    slow.linkBytesPerSecond = 11520;
    std::filesystem::create_directories(dir / "b");
    RunningBridge bridge(dir / "b", nlohmann::json::object(), slow);
    bridge.start();
    BridgeClient client("127.0.0.1", bridge.port());
    std::vector<std::string> lines;
    // The shortest line, "G1X0Y0F6000", has 11 characters, so the job needs over 190 seconds on
    // this link and stays active while the status reads are timed.
    for (int i = 0; i < 200000; ++i)
      lines.push_back("G1X" + std::to_string(i % 300) + "Y" + std::to_string(i % 200) + "F6000");
    finish(client.startJob("Long", lines));
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      const BridgeStatus s = finish(client.status());
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      // A reading counts only while the job runs. Leaving by break, not return, still stops the
      // job and removes the folder.
      if (!s.machine.job || !s.machine.job->active()) {
        state.SkipWithError("the job ended before the measurement did");
        break;
      }
    }
    finish(client.stop());
  }
  // The block above has ended, so the client and the bridge are gone before their folder is
  // removed.
  std::filesystem::remove_all(dir);
}
BENCHMARK(StatusRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void AppearsInConnect(benchmark::State& state) {
  roadApp();
  MdnsLab lab;
  // Checked before the environment or the disk is touched, so this return has nothing to undo.
  if (lab.problem()) {
    state.SkipWithError(lab.problem()->c_str());
    return;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lab.busA().c_str(), 1);
  const auto dir = benchFolder("appears");
  ::setenv("ORVA_HOME", (dir / "home").c_str(), 1);
  {
    // Loaded after both environment variables are set, so whatever it reads from them is the lab's
    // bus and the bench's own home folder.
    auto app = AppState::load();
    ShellAssembly assembly(*app);
    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    auto* scope = assembly.laserScope(&window);
    auto* inner = new QVBoxLayout(scope);
    auto* view = new ConnectView(scope);
    inner->addWidget(view);
    layout->addWidget(scope);
    window.show();
    int n = 0;
    for (auto _ : state) {
      // A fresh name each time, so a row still listed from the previous round can't satisfy the
      // wait.
      const QString name = "Bench " + QString::number(++n);
      const auto t0 = std::chrono::steady_clock::now();
      auto* p = lab.publish(name.toStdString(), "_orva._tcp", 8023);
      if (!p || !waitUntil([&] { return view->foundNames().contains(name); }, 20000)) {
        state.SkipWithError("the bridge never appeared");
        break;
      }
      // Recorded before the withdrawal, which is therefore not part of the time; the announcing
      // itself is.
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      lab.withdraw(p);
    }
  }
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::filesystem::remove_all(dir);
}
BENCHMARK(AppearsInConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
