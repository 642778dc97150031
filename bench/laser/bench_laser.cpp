// Streaming a long job to a fake controller that consumes at 115,200 baud,
// and loading a million-line G-code file, both measured from the UI thread:
// how busy the link is kept and how long any one event-loop turn takes.
//
//   bin/bench_laser                         100,000 lines (about two minutes)
//   ORVA_BENCH_LINES=10000 bin/bench_laser  a quicker look

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "fake_grbl.h"
#include "laser/gcode_job_file.h"
#include "laser/laser_machine.h"

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "bench_laser";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
#ifdef ORVA_FAKE_ENGINE
  ::setenv("ORVA_FFI", ORVA_FAKE_ENGINE, 0);
#endif
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  new QGuiApplication(argc, argv);
}

// The longest the UI thread went without getting back to its event loop: a
// 1 ms timer on it must fire every millisecond, so the longest gap between
// two firings, less that millisecond, bounds the longest single turn.
class TurnMeter {
 public:
  TurnMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 cpu = threadCpuNs();
      if (clock_.isValid()) {
        maxNs_ = std::max(maxNs_, clock_.nsecsElapsed());
        maxCpuNs_ = std::max(maxCpuNs_, cpu - lastCpu_);
        if (std::getenv("ORVA_BENCH_TRACE") && cpu - lastCpu_ > 3000000)
          fprintf(stderr, "gap cpu %.1f ms wall %.1f ms at %.3f s\n", (cpu - lastCpu_) / 1e6, clock_.nsecsElapsed() / 1e6, since_.nsecsElapsed() / 1e9);
      }
      lastCpu_ = cpu;
      clock_.start();
    });
    ticker_.start();
    since_.start();
  }
  double maxMs() const { return std::max(0.0, static_cast<double>(maxNs_) / 1e6 - 1.0); }
  // The same gap counted in the UI thread's own processor time: on a busy
  // machine the wall-clock gap also holds the time the thread waited for a
  // processor, which this leaves out.
  double maxCpuMs() const { return static_cast<double>(maxCpuNs_) / 1e6; }

 private:
  static qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  qint64 maxCpuNs_ = 0, lastCpu_ = 0;
  QTimer ticker_;
  QElapsedTimer clock_, since_;
  qint64 maxNs_ = 0;
};

int lineCount(int fallback) {
  const char* env = std::getenv("ORVA_BENCH_LINES");
  return env ? std::max(1, std::atoi(env)) : fallback;
}

void BM_StreamJobAt115200Baud(benchmark::State& state) {
  ensureApp();
  constexpr int kBytesPerSecond = 115200 / 10;  // 8N1: ten bits a byte
  const int count = lineCount(100000);
  std::vector<std::string> lines;
  long long bytes = 0;
  for (int i = 0; i < count; ++i) {
    lines.push_back("G1X" + std::to_string(i % 400) + "." + std::to_string(i % 10) + "Y" +
                    std::to_string((i * 7) % 300) + "." + std::to_string(i % 3) + (i % 50 == 0 ? "S800" : ""));
    bytes += static_cast<long long>(lines.back().size()) + 1;
  }
  for (auto _ : state) {
    QThread controllerThread;
    controllerThread.start();
    auto* fake = new FakeGrbl;
    fake->bytesPerSecond = kBytesPerSecond;
    fake->moveToThread(&controllerThread);
    quint16 port = 0;
    QMetaObject::invokeMethod(fake, [&] { port = fake->listen(); }, Qt::BlockingQueuedConnection);

    LaserMachine machine;
    machine.connect("127.0.0.1", port);
    while (!machine.isConnected() || !machine.status()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    const long long consumedBefore = fake->consumedBytes.load();
    TurnMeter meter;
    QElapsedTimer clock;
    clock.start();
    machine.startJob("Bench", lines);
    while (machine.isJobActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long long carried = fake->consumedBytes.load() - consumedBefore;

    state.SetIterationTime(seconds);
    state.counters["lines"] = count;
    state.counters["job_bytes"] = static_cast<double>(bytes);
    state.counters["link_busy_pct"] = 100.0 * static_cast<double>(carried) / (seconds * kBytesPerSecond);
    state.counters["max_turn_ms"] = meter.maxMs();
    state.counters["max_turn_cpu_ms"] = meter.maxCpuMs();
    state.counters["overflows"] = fake->overflows.load();
    state.counters["max_rx_bytes"] = fake->maxRx.load();
    state.counters["completed"] = machine.progress()->state.kind == JobStateKind::completed;

    machine.disconnect();
    QMetaObject::invokeMethod(fake, [fake] { delete fake; }, Qt::BlockingQueuedConnection);
    controllerThread.quit();
    controllerThread.wait();
  }
}
BENCHMARK(BM_StreamJobAt115200Baud)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_LoadMillionLineFile(benchmark::State& state) {
  ensureApp();
  constexpr int count = 1000000;
  QTemporaryDir dir;
  const QString path = dir.filePath("big.gcode");
  {
    std::ofstream out(path.toStdString());
    out << "; a long engraving\nG21\nG90\nM4 S0\n";
    for (int i = 0; i < count; ++i) out << "G1X" << (i % 400) << "." << (i % 10) << "Y" << (i % 300) << "S" << (i % 1000) << "\n";
    out << "M5\n";
  }
  for (auto _ : state) {
    TurnMeter meter;
    QElapsedTimer clock;
    clock.start();
    size_t loaded = 0;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
      try {
        PendingJob job = co_await loadGCodeFile(path);
        loaded = job.lines.size();
        // Handing the lines on is part of the load; freeing them is not.
        static PendingJob keep;
        keep = std::move(job);
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
      }
      done = true;
    };
    auto task = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    state.counters["lines"] = static_cast<double>(loaded);
    state.counters["max_turn_ms"] = meter.maxMs();
    state.counters["max_turn_cpu_ms"] = meter.maxCpuMs();
  }
}
BENCHMARK(BM_LoadMillionLineFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
