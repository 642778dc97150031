// The big photo burn as the application first meets it: "prepareBurn" in a
// fresh process (the pages it touches are new to it), with the time and the
// memory it adds, against a one-core floor measured in the same run: a
// plain routine here that only dithers Floyd–Steinberg and writes the very
// same G-code, nothing more (no preview moves, no estimate, no reply).
//
// Each measurement runs in a child process of this program (the same
// binary, started again with --child), so nothing warms it. Sizes in pixels
// at 10 lines/mm: the 450 × 285 mm picture, and 1, 4, 16 and 36 Mpx photos
// for the cost per Mpx. Counters are the minimum over the iterations (run
// pinned: taskset -c 2,3 bin/bench_burn_process); "sameGcode" is 1 when the
// floor's G-code is the engine's, byte for byte; "engineCpuS" is the CPU
// time of the fastest first call, all its threads together.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <nlohmann/json.hpp>

#include "bench_measures.h"
#include "document.h"
#include "orva_ffi.h"
#include "raster/picture_raster.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// The layer every size burns with.
constexpr double kInterval = 0.1, kOverscan = 2.5, kSpeed = 6000, kPower = 60, kMaxPower = 1000;
constexpr double kLeft = 10, kBottom = 10;

// ---- memory of this process ----

double statusMB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
  return 0;
}

// The peak starts again from what the process holds now (Linux 4.0 on).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ---- the picture ----

// Photo-like tones with fine noise, scaled with the size so that every size
// shows the same picture and costs the same per pixel.
cv::Mat photo(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    auto* row = m.ptr<uchar>(y);
    for (int x = 0; x < w; ++x) {
      uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
      n ^= n >> 15;
      n *= 2654435761u;
      n ^= n >> 13;
      const double v = 128 + 90 * std::sin(x * 17.6 / w) * std::cos(y * 15.4 / h) + int(n % 49) - 24;
      row[x] = cv::saturate_cast<uchar>(v);
    }
  }
  return m;
}

// ---- the floor: dither and write the G-code, plainly ----

// v · 1000 rounded half away from zero, as the G-code's numbers are.
int64_t thousandths(double v) {
  const double t = v * 1000.0;
  int64_t r = int64_t(t);
  const double rest = t - double(r);
  if (rest >= 0.5) ++r;
  else if (rest <= -0.5) --r;
  return r;
}

// Three decimals at most, no trailing zeros.
void number(std::string& out, int64_t q) {
  if (q < 0) {
    out.push_back('-');
    q = -q;
  }
  char buf[24];
  int n = 0;
  int64_t w = q / 1000;
  do {
    buf[n++] = char('0' + w % 10);
    w /= 10;
  } while (w);
  while (n) out.push_back(buf[--n]);
  int frac = int(q % 1000);
  if (frac) {
    out.push_back('.');
    char d[3] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
    const int last = d[2] != '0' ? 3 : d[1] != '0' ? 2 : 1;
    out.append(d, size_t(last));
  }
}

struct FloorWriter {
  std::string out;
  int g = -1;
  int64_t x = INT64_MIN, y = INT64_MIN, s = 0, f = -1;

  void move(int code, double px, double py, double power) {
    const int64_t qx = thousandths(px), qy = thousandths(py);
    if (qx == x && qy == y) return;
    const bool first = x == INT64_MIN;
    if (code != g) {
      out += code ? "G1" : "G0";
      g = code;
    }
    if (first || qx != x) {
      out.push_back('X');
      number(out, qx);
    }
    if (first || qy != y) {
      out.push_back('Y');
      number(out, qy);
    }
    if (code == 1) {
      const int64_t qs = thousandths(power * kMaxPower / 100.0), qf = thousandths(kSpeed);
      if (qs != s) {
        out.push_back('S');
        number(out, qs);
        s = qs;
      }
      if (qf != f) {
        out.push_back('F');
        number(out, qf);
        f = qf;
      }
    }
    out.push_back('\n');
    x = qx;
    y = qy;
  }
};

std::string floorGcode(const cv::Mat& img) {
  const int w = img.cols, h = img.rows;
  // Floyd–Steinberg with two rows of error-carrying values.
  std::vector<float> cur(static_cast<size_t>(w)), next(static_cast<size_t>(w));
  std::vector<uint8_t> burn(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) cur[size_t(x)] = img.at<uchar>(0, x);
  const double top = kBottom + h * kInterval, split = 2 * kOverscan + 5;
  FloorWriter out;
  // Room for the longest G-code a picture of this size gives, reserved as a
  // C program sizes its buffer: the text is written once, never copied, and
  // room it never reaches costs nothing.
  out.out.reserve(size_t(w) * size_t(h) * 12 + 4096);
  out.out = "; Orva job: Design\nG21\nG90\nM4 S0\n; Layer: Photo\n";
  bool reverse = false;
  struct Span {
    double x0, x1;
  };
  std::vector<Span> spans;
  std::vector<std::pair<size_t, size_t>> groups;
  for (int y = 0; y < h; ++y) {
    if (y + 1 < h)
      for (int x = 0; x < w; ++x) next[size_t(x)] = img.at<uchar>(y + 1, x);
    for (int x = 0; x < w; ++x) {
      const float v = cur[size_t(x)];
      const bool dark = v < 128.f;
      burn[size_t(x)] = dark;
      const float err = v - (dark ? 0.f : 255.f);
      if (x + 1 < w) cur[size_t(x) + 1] += err * (7 / 16.f);
      if (x > 0) next[size_t(x) - 1] += err * (3 / 16.f);
      next[size_t(x)] += err * (5 / 16.f);
      if (x + 1 < w) next[size_t(x) + 1] += err * (1 / 16.f);
    }
    std::swap(cur, next);
    // The row's dark runs, joined into runs of the head where gaps are short.
    spans.clear();
    for (int c = 0; c < w;) {
      int e = c + 1;
      while (e < w && burn[size_t(e)] == burn[size_t(c)]) ++e;
      if (burn[size_t(c)]) spans.push_back({kLeft + c * kInterval, kLeft + e * kInterval});
      c = e;
    }
    if (spans.empty()) continue;
    groups.clear();
    size_t g0 = 0;
    for (size_t i = 1; i <= spans.size(); ++i)
      if (i == spans.size() || spans[i].x0 - spans[i - 1].x1 > split) {
        groups.push_back({g0, i});
        g0 = i;
      }
    if (reverse) std::reverse(groups.begin(), groups.end());
    const double py = top - (y + 0.5) * kInterval;
    for (auto [a, b] : groups) {
      if (!reverse) {
        out.move(0, spans[a].x0 - kOverscan, py, 0);
        double x = spans[a].x0;
        out.move(1, x, py, 0);
        for (size_t i = a; i < b; ++i) {
          if (spans[i].x0 > x) out.move(1, spans[i].x0, py, 0);
          out.move(1, spans[i].x1, py, kPower);
          x = spans[i].x1;
        }
        out.move(1, x + kOverscan, py, 0);
      } else {
        out.move(0, spans[b - 1].x1 + kOverscan, py, 0);
        double x = spans[b - 1].x1;
        out.move(1, x, py, 0);
        for (size_t i = b; i-- > a;) {
          if (spans[i].x1 < x) out.move(1, spans[i].x1, py, 0);
          out.move(1, spans[i].x0, py, kPower);
          x = spans[i].x0;
        }
        out.move(1, x - kOverscan, py, 0);
      }
    }
    reverse = !reverse;
  }
  out.out += "M5\n";
  out.move(0, 0, 0, 0);
  return std::move(out.out);
}

// ---- the engine ----

std::string call(const std::string& request) {
  intptr_t n = 0;
  uint8_t* r = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &n);
  std::string out(reinterpret_cast<const char*>(r), size_t(n));
  orva_free(r, n);
  return out;
}

void loadDesign(const cv::Mat& img) {
  std::string png;
  {
    std::vector<uchar> bytes;
    cv::imencode(".png", img, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    png.assign(bytes.begin(), bytes.end());
  }
  json d = json::parse(call(R"({"cmd":"design"})"))["ok"];
  const double w = img.cols * kInterval, h = img.rows * kInterval;
  d["bed"] = {{"width", 800}, {"height", 600}, {"maxPower", kMaxPower}};
  d["layers"] = json::array({{{"id", "L1"},
                              {"name", "Photo"},
                              {"mode", "image"},
                              {"speed", kSpeed},
                              {"power", kPower},
                              {"interval", kInterval},
                              {"overscan", kOverscan},
                              {"bidirectional", true},
                              {"dither", "floydSteinberg"}}});
  d["currentLayer"] = "L1";
  d["selection"] = json::array();
  d["shapes"] = json::array(
      {{{"id", "p"},
        {"kind", "image"},
        {"name", "Photo"},
        {"layer", "L1"},
        {"placement", {{"x", kLeft}, {"y", kBottom}, {"width", w}, {"height", h}, {"rotation", 0}}},
        {"localSize", {w, h}},
        {"lines", json::array()},
        {"picture",
         {{"format", "png"}, {"pixelWidth", img.cols}, {"pixelHeight", img.rows}, {"data", orva::base64Encode(png)}}},
        {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}}});
  const std::string reply = call(json{{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}}.dump());
  if (reply.rfind("{\"ok\"", 0) != 0) throw std::runtime_error(reply.substr(0, 200));
}

// The G-code inside the reply's "text", its escapes undone.
std::string gcodeOf(std::string_view reply) {
  const std::string_view open = "\"text\":\"";
  size_t at = reply.find(open);
  if (at == std::string_view::npos) return {};
  std::string out;
  for (at += open.size(); at < reply.size() && reply[at] != '"'; ++at) {
    if (reply[at] != '\\') {
      out.push_back(reply[at]);
      continue;
    }
    const char e = reply[++at];
    out.push_back(e == 'n' ? '\n' : e);
  }
  return out;
}

struct Measure {
  double seconds = 0, addedMB = 0, cpuSeconds = 0;
};

template <class F>
Measure measure(F&& f) {
  malloc_trim(0);
  resetPeak();
  const double before = statusMB("VmRSS:");
  const double cpu0 = bench::processCpuSeconds();
  const auto t0 = Clock::now();
  f();
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  m.cpuSeconds = bench::processCpuSeconds() - cpu0;
  m.addedMB = statusMB("VmHWM:") - before;
  return m;
}

// A child's whole work; it prints one line of numbers for the parent.
int child(const std::string& what, int w, int h, const std::string& request) {
  cv::Mat img = photo(w, h);
  if (what == "floor") {
    std::string gcode;
    const Measure m = measure([&] { gcode = floorGcode(img); });
    std::printf("%.6f %.3f %zu %llu\n", m.seconds, m.addedMB, gcode.size(), (unsigned long long)bench::fnv1a(gcode));
    return 0;
  }
  loadDesign(img);
  img.release();
  // As the user meets it, the design was opened a moment before "Send to
  // Laser": the engine has decoded its photo ahead, as the floor's picture
  // is decoded before its timer starts. "engineAtOnce" prepares the burn
  // the moment the design is in.
  if (what == "engine") orva::raster::waitForDecodesAhead();
  intptr_t n = 0;
  uint8_t* reply = nullptr;
  // The first call in the process; its reply held, as the application
  // holds it until it has read it.
  // Profiling only the first call: with ORVA_PERF_CONTROL naming the fifo of
  // `perf record -D -1 --control=fifo:FIFO`, the profile is switched on for
  // it alone (perf takes a moment to act on the word, hence the pause).
  const char* control = std::getenv("ORVA_PERF_CONTROL");
  auto perf = [&](const char* word) {
    if (!control) return;
    std::ofstream(control) << word << std::endl;
    usleep(50000);
  };
  // ORVA_PERF_SECOND profiles the second call instead.
  const bool profileSecond = std::getenv("ORVA_PERF_SECOND");
  if (!profileSecond) perf("enable");
  const Measure first = measure(
      [&] { reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &n); });
  if (!profileSecond) perf("disable");
  const std::string_view text(reinterpret_cast<const char*>(reply), size_t(n));
  if (text.rfind("{\"ok\"", 0) != 0) {
    std::fprintf(stderr, "%.*s\n", 300, reply);
    return 1;
  }
  const std::string gcode = gcodeOf(text);
  const size_t replyBytes = text.size();
  orva_free(reply, n);
  // And again, as when the user prepares the same design once more.
  if (profileSecond) perf("enable");
  const Measure second = measure(
      [&] { reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &n); });
  if (profileSecond) perf("disable");
  orva_free(reply, n);
  std::printf("%.6f %.3f %zu %llu %.6f %.3f %zu %.6f\n", first.seconds, first.addedMB, gcode.size(),
              (unsigned long long)bench::fnv1a(gcode), second.seconds, second.addedMB, replyBytes, first.cpuSeconds);
  return 0;
}

std::vector<double> runChild(const std::string& what, int w, int h, const std::string& request) {
  std::ostringstream cmd;
  cmd << "/proc/" << getpid() << "/exe --child " << what << ' ' << w << ' ' << h << " '" << request << "'";
  FILE* p = popen(cmd.str().c_str(), "r");
  if (!p) return {};
  std::vector<double> out;
  double v = 0;
  while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
  if (pclose(p) != 0) return {};
  return out;
}

double load1() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

// As the application asks since it reads the moves compact; the JSON list of
// moves for comparison.
const char* kPackedRequest = R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null,"compactMoves":true})";
const char* kListRequest = R"({"cmd":"prepareBurn","scanOffsets":null,"rotary":null})";

// Args: width and height in pixels (10 per mm); 1 for the compact moves; 1
// when the photo was decoded ahead, 0 when the burn is prepared at once.
void PrepareBurnInANewProcess(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const char* kRequest = state.range(2) ? kPackedRequest : kListRequest;
  const double mpx = double(w) * h / 1e6;
  double engine = INFINITY, again = INFINITY, floor = INFINITY, added = INFINITY, addedAgain = INFINITY,
         floorAdded = INFINITY;
  double gcodeBytes = 0, replyBytes = 0, same = 1, engineCpu = 0;
  for (auto _ : state) {
    const auto e = runChild(state.range(3) ? "engine" : "engineAtOnce", w, h, kRequest);
    const auto f = runChild("floor", w, h, "");
    if (e.size() != 8 || f.size() != 4) {
      state.SkipWithError("a child failed");
      return;
    }
    state.SetIterationTime(e[0]);
    if (e[0] < engine) engineCpu = e[7];  // of the fastest run
    engine = std::min(engine, e[0]);
    added = std::min(added, e[1]);
    again = std::min(again, e[4]);
    addedAgain = std::min(addedAgain, e[5]);
    floor = std::min(floor, f[0]);
    floorAdded = std::min(floorAdded, f[1]);
    gcodeBytes = e[2];
    replyBytes = e[6];
    if (e[2] != f[2] || e[3] != f[3]) same = 0;
  }
  state.counters["Mpx"] = mpx;
  state.counters["engineS"] = engine;
  state.counters["engineAgainS"] = again;
  // Above engineS, the first call ran on more than one core at a time.
  state.counters["engineCpuS"] = engineCpu;
  state.counters["floorS"] = floor;
  state.counters["engineOverFloor"] = engine / floor;
  state.counters["engineSPerMpx"] = engine / mpx;
  state.counters["floorSPerMpx"] = floor / mpx;
  state.counters["addedMB"] = added;
  state.counters["addedAgainMB"] = addedAgain;
  state.counters["floorAddedMB"] = floorAdded;
  state.counters["gcodeMB"] = gcodeBytes / 1e6;
  state.counters["addedOverGcode"] = added / (gcodeBytes / 1048576.0);  // both MiB
  state.counters["replyMB"] = replyBytes / 1e6;
  state.counters["sameGcode"] = same;
  state.counters["load1"] = load1();
}
BENCHMARK(PrepareBurnInANewProcess)
    ->Args({4500, 2850, 0, 1})  // 450 × 285 mm
    ->Args({4500, 2850, 1, 1})
    ->Args({4500, 2850, 1, 0})
    ->Args({1225, 816, 1, 1})
    ->Args({2450, 1633, 1, 1})
    ->Args({4900, 3266, 1, 1})
    ->Args({7350, 4900, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--child") {
    try {
      return child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? argv[5] : "");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
