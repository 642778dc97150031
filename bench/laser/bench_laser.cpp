// Streaming a long job to a fake controller that consumes at 115,200 baud,
// and loading a million-line G-code file, both measured from the UI thread:
// how busy the link is kept, how long the UI thread's event-loop turns take
// and how often the screens are told to redraw.
//
//   bin/bench_laser                         100,000 lines (about two minutes)
//   ORVA_BENCH_LINES=10000 bin/bench_laser  a quicker look
//   ORVA_BENCH_TRACE=1                      every turn over 3 ms on stderr
//
// "turn" is one pass of the UI thread's event loop, counted in the thread's
// own processor time, which leaves out the time a busy machine kept it
// waiting for a processor; "gap" is how late a 1 ms timer on it fired, in
// wall-clock time (so with that waiting in it) and in processor time. On a
// virtual machine the thread's clock also runs while the host holds its
// processor, so a busy host shows turns of several milliseconds in which the
// thread did nothing; a sampling profiler (perf) tells the two apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "fake_grbl.h"
#include "laser/gcode_job_file.h"
#include "laser/laser_machine.h"
#include "test_paths.h"

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "bench_laser";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  // The real engine, whatever ORVA_FFI the shell holds: a stand-in would
  // time its own "job" reader instead.
  ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  new QGuiApplication(argc, argv);
}

qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentile(std::vector<qint64> v, double p) {
  if (v.empty()) return 0;
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return static_cast<double>(v[at]) / 1e6;
}

double maximum(const std::vector<qint64>& v) {
  return v.empty() ? 0 : static_cast<double>(*std::max_element(v.begin(), v.end())) / 1e6;
}

// Runs the UI thread's event loop and watches it.
class TurnMeter {
 public:
  TurnMeter() {
    trace_ = std::getenv("ORVA_BENCH_TRACE") != nullptr;
    // Room for a long run, so that growing the records is not measured.
    for (auto* v : {&turnsCpu_, &gapsWall_, &gapsCpu_}) v->reserve(1 << 20);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 cpu = threadCpuNs();
      if (gapWall_.isValid()) {
        gapsWall_.push_back(std::max<qint64>(0, gapWall_.nsecsElapsed() - 1000000));
        gapsCpu_.push_back(cpu - gapCpu_);
      }
      gapCpu_ = cpu;
      gapWall_.start();
    });
    ticker_.start();
    since_.start();
  }

  // Turns the event loop, as the application's own would, until `done`: each
  // call below waits for something to happen and handles it, so the thread's
  // processor time across one call is what that turn cost.
  template <class Done>
  void runUntil(Done done) {
    while (!done()) {
      const qint64 before = threadCpuNs();
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      const qint64 after = threadCpuNs(), cpu = after - before;
      turnsCpu_.push_back(cpu);
      if (trace_ && cpu > 3000000)
        fprintf(stderr, "turn cpu %.1f ms at %.3f s (cpu %.1f..%.1f)\n", static_cast<double>(cpu) / 1e6,
                since_.nsecsElapsed() / 1e9, before / 1e6, after / 1e6);
    }
  }

  void report(benchmark::State& state) const {
    state.counters["turns"] = static_cast<double>(turnsCpu_.size());
    state.counters["turn_cpu_max_ms"] = maximum(turnsCpu_);
    state.counters["turn_cpu_p99_ms"] = percentile(turnsCpu_, 0.99);
    state.counters["turn_cpu_p999_ms"] = percentile(turnsCpu_, 0.999);
    state.counters["gap_wall_max_ms"] = maximum(gapsWall_);
    state.counters["gap_wall_p99_ms"] = percentile(gapsWall_, 0.99);
    state.counters["gap_cpu_max_ms"] = maximum(gapsCpu_);
  }

 private:
  bool trace_ = false;
  qint64 gapCpu_ = 0;
  QElapsedTimer gapWall_, since_;
  std::vector<qint64> turnsCpu_, gapsWall_, gapsCpu_;
  QTimer ticker_;
};

int lineCount(int fallback) {
  const char* env = std::getenv("ORVA_BENCH_LINES");
  return env ? std::max(1, std::atoi(env)) : fallback;
}

void BM_StreamJobAt115200Baud(benchmark::State& state) {
  ensureApp();
  constexpr int kBytesPerSecond = 115200 / 10;  // 8N1: ten bits a byte
  const int count = lineCount(100000);
  std::vector<std::string> texts;
  long long bytes = 0;
  for (int i = 0; i < count; ++i) {
    texts.push_back("G1X" + std::to_string(i % 400) + "." + std::to_string(i % 10) + "Y" +
                    std::to_string((i * 7) % 300) + "." + std::to_string(i % 3) + (i % 50 == 0 ? "S800" : ""));
    bytes += static_cast<long long>(texts.back().size()) + 1;
  }
  // The pending job's lines, as the laser tab holds them.
  const JobLines lines(std::move(texts));
  for (auto _ : state) {
    QThread controllerThread;
    controllerThread.start();
    auto* fake = new FakeGrbl;
    fake->bytesPerSecond = kBytesPerSecond;
    fake->moveToThread(&controllerThread);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        fake, [&] { port = fake->listen(); }, Qt::BlockingQueuedConnection);

    LaserMachine machine;
    machine.connect("127.0.0.1", port);
    while (!machine.isConnected() || !machine.status()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    int notices = 0;
    QObject::connect(&machine, &LaserMachine::changed, [&] { ++notices; });
    const long long consumedBefore = fake->consumedBytes.load();
    TurnMeter meter;
    QElapsedTimer clock;
    clock.start();
    machine.startJob("Bench", lines);
    meter.runUntil([&] { return !machine.isJobActive(); });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long long carried = fake->consumedBytes.load() - consumedBefore;

    state.SetIterationTime(seconds);
    state.counters["lines"] = count;
    state.counters["job_bytes"] = static_cast<double>(bytes);
    state.counters["link_busy_pct"] = 100.0 * static_cast<double>(carried) / (seconds * kBytesPerSecond);
    state.counters["changed_per_s"] = notices / seconds;
    meter.report(state);
    state.counters["overflows"] = fake->overflows.load();
    state.counters["max_rx_bytes"] = fake->maxRx.load();
    state.counters["completed"] = machine.progress()->state.kind == JobStateKind::completed;

    machine.disconnect();
    QMetaObject::invokeMethod(
        fake, [fake] { delete fake; }, Qt::BlockingQueuedConnection);
    controllerThread.quit();
    controllerThread.wait();
  }
}
BENCHMARK(BM_StreamJobAt115200Baud)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Two loads in a row, the second replacing the first as the pending job (so
// the old million lines are let go on the UI thread), then the copy a screen
// takes to start it.
void BM_LoadMillionLineFile(benchmark::State& state) {
  ensureApp();
  constexpr int count = 1000000;
  QTemporaryDir dir;
  const QString path = dir.filePath("big.gcode");
  {
    std::ofstream out(path.toStdString());
    out << "; a long engraving\nG21\nG90\nM4 S0\n";
    for (int i = 0; i < count; ++i)
      out << "G1X" << (i % 400) << "." << (i % 10) << "Y" << (i % 300) << "S" << (i % 1000) << "\n";
    out << "M5\n";
  }
  for (auto _ : state) {
    std::optional<PendingJob> pending;
    TurnMeter meter;
    QElapsedTimer clock;
    clock.start();
    size_t loaded = 0;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
      try {
        for (int round = 0; round < 2; ++round) {
          PendingJob job = co_await loadGCodeFile(path);
          loaded = job.lines.size();
          pending = std::move(job);
        }
        PendingJob started = *pending;
        loaded = std::min(loaded, started.lines.size());
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
      }
      done = true;
    };
    auto task = run();
    meter.runUntil([&] { return done; });
    pending.reset();
    // Whatever was handed to a worker to free is freed before the next round.
    QElapsedTimer drain;
    drain.start();
    meter.runUntil([&] { return drain.elapsed() >= 200; });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    state.counters["lines"] = static_cast<double>(loaded);
    meter.report(state);
  }
}
BENCHMARK(BM_LoadMillionLineFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
