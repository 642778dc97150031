// Streaming, upload and status speed of the bridge, in process, against the
// fake controller on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "api.h"
#include "bridge_rig.h"
#include "fake_grbl.h"
#include "grbl_sender.h"
#include "http_server.h"
#include "laser_search.h"
#include "machine.h"
#include "raw_port.h"
#include "test_paths.h"

using namespace bridge;
using namespace std::chrono_literals;

namespace {

struct Rig : BridgeRig {
  explicit Rig(FakeGrbl::Options options = {}, const std::string& tag = "")
      : BridgeRig(std::filesystem::temp_directory_path() / ("orva-bench-" + std::to_string(::getpid()) + tag),
                  options) {}
  bool waitDone() {
    return fake->waitFor(
        [&] {
          auto j = machine->snapshot().job;
          return j && !isActive(j->state);
        },
        120s);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

std::vector<std::string> jobLines(size_t n) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i)
    lines.push_back("G1X" + std::to_string(i % 400) + ".25Y" + std::to_string(i % 300) + ".5S500");
  return lines;
}

// Bytes per second through the character-counting window with the
// controller answering as fast as the link delivers. 115,200 baud 8N1 is
// 11,520 bytes/s; the bridge must not be the limit.
void StreamJob(benchmark::State& state) {
  Rig& r = rig();
  auto lines = jobLines(20000);
  size_t bytes = 0;
  for (auto& l : lines) bytes += l.size() + 1;
  for (auto _ : state) {
    r.machine->startJob("bench", lines, nullptr);
    r.waitDone();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["link_115200_bytes_per_s"] = 11520;
}
BENCHMARK(StreamJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through a link that really carries 115,200 baud (11,520 bytes/s):
// the controller takes each line as its last byte arrives and answers at
// once, so the job can go no faster than the link. link_percent is the share
// of the link's byte rate the job achieved; a bridge that waits for anything
// but the "ok" leaves the link idle.
void StreamJobAt115200(benchmark::State& state) {
  FakeGrbl::Options options;
  options.linkBytesPerSecond = 11520;
  static Rig r(options, "-paced");
  auto lines = jobLines(1500);  // about three seconds of link time
  size_t bytes = 0;
  for (auto& l : lines) bytes += l.size() + 1;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r.machine->startJob("bench", lines, nullptr);
    if (!r.waitDone()) state.SkipWithError("job did not finish");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (r.fake->overflowed()) state.SkipWithError("the controller's buffer overflowed");
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["link_percent"] = 100.0 * static_cast<double>(bytes * state.iterations()) / seconds / 11520;
}
BENCHMARK(StreamJobAt115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PostJob200kLines(benchmark::State& state) {
  Rig& r = rig();
  std::string text;
  for (size_t i = 0; i < 200000; ++i)
    text += "G1 X" + std::to_string(i % 400) + ".125 Y" + std::to_string(i % 300) + ".5 S500\n";
  httplib::Client client("127.0.0.1", r.server->port());
  client.set_read_timeout(60, 0);
  r.fake->setAutoConsume(false);
  for (auto _ : state) {
    auto res = client.Post("/api/job", text, "text/plain");
    if (!res || res->status != 201) state.SkipWithError("upload refused");
    state.PauseTiming();
    r.machine->stop();
    state.ResumeTiming();
  }
  r.fake->setAutoConsume(true);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(PostJob200kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// GET /api/status while a job streams and 20 other clients poll twice a second.
void StatusWhileStreaming(benchmark::State& state) {
  Rig& r = rig();
  std::atomic<bool> stop{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 20; ++i)
    pollers.emplace_back([&] {
      httplib::Client c("127.0.0.1", r.server->port());
      while (!stop) {
        c.Get("/api/status");
        std::this_thread::sleep_for(500ms);
      }
    });
  r.machine->startJob("long", jobLines(2000000), nullptr);
  httplib::Client client("127.0.0.1", r.server->port());
  for (auto _ : state) {
    auto res = client.Get("/api/status");
    if (!res || res->status != 200) state.SkipWithError("status failed");
  }
  r.machine->stop();
  stop = true;
  for (auto& t : pollers) t.join();
}
BENCHMARK(StatusWhileStreaming)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Lines per second to a controller that answers at once: a laser program
// streaming with character counting through the raw port against the same
// lines as a job through the job API. Both keep at most 127 bytes in the
// controller's buffer; the raw road adds a TCP round trip per answer.
void RawPortLines(benchmark::State& state) {
  Rig& r = rig();
  // Serves until the process ends.
  static RawPort& raw = *new RawPort(*r.machine, [](const std::string&) {});
  static const bool listening = raw.listen("127.0.0.1:0").empty() && (std::thread([] { raw.serve(); }).detach(), true);
  if (!listening) return state.SkipWithError("the raw port didn't listen");
  auto lines = jobLines(20000);
  size_t total = 0;
  for (auto _ : state) {
    GrblSender sender(raw.port());
    if (!r.fake->waitFor([&] { return r.machine->snapshot().controller == "passthrough"; }))
      return state.SkipWithError("the sender didn't get control");
    if (sender.stream(lines) != lines.size()) state.SkipWithError("the stream stopped");
    total += lines.size();
    sender.close();
    r.fake->waitFor([&] { return r.machine->isFree(); });
  }
  if (r.fake->overflowed()) state.SkipWithError("the controller's buffer overflowed");
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(RawPortLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void JobApiLines(benchmark::State& state) {
  Rig& r = rig();
  auto lines = jobLines(20000);
  std::string text;
  for (auto& l : lines) text += l + "\n";
  httplib::Client client("127.0.0.1", r.server->port());
  client.set_read_timeout(60, 0);
  size_t total = 0;
  for (auto _ : state) {
    auto res = client.Post("/api/job", text, "text/plain");
    if (!res || res->status != 201) return state.SkipWithError("the job was refused");
    if (!r.waitDone()) state.SkipWithError("job did not finish");
    total += lines.size();
  }
  if (r.fake->overflowed()) state.SkipWithError("the controller's buffer overflowed");
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(JobApiLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak memory of the real orva-bridge process while it takes in a 200 MiB
// job, over the job's size. The body is made as it is sent, so only the
// bridge holds it. peak_over_body is the growth of the bridge's peak resident
// size during the upload divided by the body's size; it must stay under 1.5.
class BridgeChild {
 public:
  BridgeChild() {
    dir_ = std::filesystem::temp_directory_path() / ("orva-bench-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    fake_ = std::make_unique<FakeGrbl>(dir_.string());
    port_ = 30000 + ::getpid() % 20000;
    nlohmann::json c = {{"httpAddr", "127.0.0.1:" + std::to_string(port_)},
                        {"rawAddr", ""},
                        {"serialPort", fake_->port()},
                        {"baud", 115200}};
    std::ofstream(dir_ / "config.json") << c.dump();
    std::string config = (dir_ / "config.json").string();
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      // Never announced on this computer's real network.
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orva-bench-has-no-system-bus", 1);
      const std::string program = orva_test::inBin("orva-bridge");
      ::execl(program.c_str(), program.c_str(), "-config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    httplib::Client client("127.0.0.1", port_);
    for (int i = 0; i < 200; ++i) {
      auto r = client.Get("/api/status");
      if (r && r->status == 200 && nlohmann::json::parse(r->body)["machine"].contains("settings")) break;
      std::this_thread::sleep_for(50ms);
    }
    // The job stays whole in the bridge while the laser takes nothing.
    fake_->setAutoConsume(false);
  }
  ~BridgeChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    fake_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Kilobytes, from the kernel's own accounting of the process.
  long statusField(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }
  int port() const { return port_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<FakeGrbl> fake_;
  int port_ = 0;
  pid_t pid_ = -1;
};

void uploadPeak(benchmark::State& state, const std::string& line, bool chunked) {
  const size_t body = 200u << 20;
  for (auto _ : state) {
    BridgeChild bridge;
    long before = bridge.statusField("VmRSS");
    httplib::Client client("127.0.0.1", bridge.port());
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    std::string block;
    while (block.size() + line.size() <= 65536) block += line;
    auto provide = [&](size_t offset, size_t length, httplib::DataSink& sink) {
      size_t n = std::min(block.size() - offset % block.size(), length);
      sink.write(block.data() + offset % block.size(), n);
      return true;
    };
    httplib::Result r = chunked ? client.Post(
                                      "/api/job",
                                      [&, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                        if (sent >= body) {
                                          sink.done();
                                          return true;
                                        }
                                        size_t n = std::min(block.size(), body - sent);
                                        sink.write(block.data(), n);
                                        sent += n;
                                        return true;
                                      },
                                      "text/plain")
                                : client.Post("/api/job", body, provide, "text/plain");
    if (!r || r->status != 201) state.SkipWithError("the upload was refused");
    long peak = bridge.statusField("VmHWM");
    state.counters["peak_over_body"] = static_cast<double>(peak - before) * 1024 / static_cast<double>(body);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
    state.counters["lines_M"] = static_cast<double>(body / line.size()) / 1e6;
  }
}

void UploadPeakShortLines(benchmark::State& state) { uploadPeak(state, "G0\n", false); }
BENCHMARK(UploadPeakShortLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void UploadPeakShortLinesChunked(benchmark::State& state) { uploadPeak(state, "G0\n", true); }
BENCHMARK(UploadPeakShortLinesChunked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void UploadPeakOrdinaryLines(benchmark::State& state) { uploadPeak(state, "G1 X123.125 Y45.5 S500 ; cut\n", false); }
BENCHMARK(UploadPeakOrdinaryLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
