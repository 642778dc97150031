// The camera's picture stream: 1280 × 720 motion-JPEG frames at 30 a second
// to four viewers over loopback. Reported per stored frame: the bridge's CPU
// time (the viewers run in this process too and their reading is included),
// and the time from a frame stored to its part received by a viewer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "camera.h"
#include "camera_routes.h"
#include "dht_segment.h"
#include "fake_camera_folder.h"
#include "http_server.h"

using namespace bridge;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each frame carries the moment it was read as a JPEG comment right after
// its start marker, so a viewer can tell how old it is on arrival.
std::string stamped(const std::string& jpeg, Clock::time_point at) {
  // The stamp is taken from the steady clock as a raw nanosecond count in the machine's own byte
  // order, which stampOf can read back because the viewers run in this same process.
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  std::string text(reinterpret_cast<const char*>(&ns), sizeof ns);
  // A comment segment's length field counts its own two bytes: 8 bytes of stamp give 10, so the
  // segment is FF FE 00 0A and then the stamp. The explicit length 3 keeps the zero byte, which
  // would otherwise end the string.
  std::string com = std::string("\xff\xfe\x00", 3) + static_cast<char>(text.size() + 2) + text;
  return jpeg.substr(0, 2) + com + jpeg.substr(2);
}
Clock::time_point stampOf(const std::string& part) {
  int64_t ns = 0;
  // The stamp starts at offset 6: two bytes of start marker, two of comment marker and two of
  // length. A part under 14 bytes leaves ns at 0, the clock's epoch.
  if (part.size() >= 6 + sizeof ns) std::memcpy(&ns, part.data() + 6, sizeof ns);
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

class PacedDevice : public VideoDevice {
 public:
  explicit PacedDevice(std::shared_ptr<const std::string> jpeg, std::atomic<uint64_t>& reads)
      : jpeg_(std::move(jpeg)), reads_(reads), next_(Clock::now()) {}
  int width() const override { return 1280; }
  int height() const override { return 720; }
  std::string read(std::string& out, std::chrono::milliseconds) override {
    std::this_thread::sleep_until(next_);
    // The deadline moves on from the previous deadline, not from the present, so a late read
    // doesn't shift the pace: after a delay the following reads return at once until they have
    // caught up.
    next_ += std::chrono::microseconds(33333);
    // As the real camera layer does with a motion-JPEG frame.
    out = stamped(*jpeg_, Clock::now());
    completeJpeg(out);
    ++reads_;
    return {};
  }
  std::string setFocus(int64_t) override { return {}; }
  std::string focus(int64_t& v) override {
    v = 0;
    return {};
  }
  void close() override {}

 private:
  std::shared_ptr<const std::string> jpeg_;
  // Refers to the counter in PacedLayer, so the layer must outlive its devices. The count also
  // carries on when a device is opened again.
  std::atomic<uint64_t>& reads_;
  Clock::time_point next_;
};

class PacedLayer : public CameraLayer {
 public:
  explicit PacedLayer(std::shared_ptr<const std::string> jpeg) : jpeg_(std::move(jpeg)) {}
  CameraList list() override { return {{{"Bench Camera", "/dev/video0"}}, {}}; }
  std::string open(const std::string&, int, int, int64_t, std::unique_ptr<VideoDevice>& out) override {
    out = std::make_unique<PacedDevice>(jpeg_, reads);
    return {};
  }
  std::atomic<uint64_t> reads{0};

 private:
  std::shared_ptr<const std::string> jpeg_;
};

// Reads the stream until `stop`, noting each part's age on arrival.
void view(int port, const std::atomic<bool>& stop, std::mutex& mutex, std::vector<double>& agesMs) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  const std::string request = "GET /api/camera/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string buf;
  char chunk[1 << 16];
  // The first blank line ends the response's own header and is dropped; each later one ends a
  // part's header.
  bool inHead = true;
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    // The timeout lets the loop look at `stop` again within 200 ms even when no data comes.
    if (::poll(&p, 1, 200) != 1) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    // One receive can hold several parts or only a piece of one, so this takes out every complete
    // part and leaves the rest in the buffer.
    for (;;) {
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) break;
      if (inHead) {
        buf.erase(0, end + 4);
        inHead = false;
        continue;
      }
      size_t at = buf.find("Content-Length: ");
      // The number starts 16 characters on, past the field's name, colon and space; stoul stops at
      // the first character that isn't a digit.
      size_t length = std::stoul(buf.substr(at + 16, end - at - 16));
      // A part counts as arrived once its 4-byte blank line, its body and the 2-byte line end
      // after it are all in, so the age includes receiving the whole picture.
      if (buf.size() < end + 4 + length + 2) break;
      const auto now = Clock::now();
      const double age = std::chrono::duration<double, std::milli>(now - stampOf(buf.substr(end + 4, 16))).count();
      {
        std::lock_guard lock(mutex);
        agesMs.push_back(age);
      }
      buf.erase(0, end + 4 + length + 2);
    }
  }
  ::close(fd);
}

// Processor time of all the process's threads together, so time spent asleep adds nothing.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void CameraStreamToFourViewers(benchmark::State& state) {
  auto jpeg = std::make_shared<const std::string>(FakeCameraFolder::bedJpeg(1280, 720, false));
  auto layer = std::make_shared<PacedLayer>(jpeg);
  Camera camera([] { return Config{}; }, nullptr, layer, [](const std::string&) {});
  Router router;
  cameraRoutes(router, camera);
  HttpServer server(router);
  // Port 0 lets the system pick a free port, which the viewers then get from server.port().
  if (!server.listen("127.0.0.1:0").empty()) return state.SkipWithError("no loopback port");
  std::thread serving([&] { server.serve(); });
  std::vector<double> ages;
  uint64_t frames = 0;
  double cpu = 0;
  for (auto _ : state) {
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::vector<std::thread> viewers;
    // Warmed up: the camera is open and frames flow before measuring.
    camera.frame(0, 4s);
    // Both baselines are taken before the viewers start, so their connecting is part of the
    // measured cost.
    const uint64_t readsBefore = layer->reads;
    const double cpuBefore = cpuSeconds();
    for (int i = 0; i < 4; ++i)
      viewers.emplace_back(view, server.port(), std::cref(stop), std::ref(mutex), std::ref(ages));
    std::this_thread::sleep_for(3s);
    stop = true;
    // Joining first means the CPU reading below includes the viewers' last work, and no thread
    // still uses the mutex, `stop` or `ages`.
    for (auto& v : viewers) v.join();
    cpu += cpuSeconds() - cpuBefore;
    frames += layer->reads - readsBefore;
  }
  // serve() runs on its own thread, so it is told to stop before the join. The return below comes
  // after the join, since destroying a thread that is still joinable ends the program.
  server.stop();
  serving.join();
  std::sort(ages.begin(), ages.end());
  if (ages.empty() || frames == 0) return state.SkipWithError("no part arrived");
  double sum = 0;
  for (double a : ages) sum += a;
  state.counters["frames_stored"] = static_cast<double>(frames);
  state.counters["parts_received"] = static_cast<double>(ages.size());
  // Divided by frames read from the device, not by parts sent: 0.09 s of CPU over 90 frames gives
  // 1000 µs, whatever the number of viewers.
  state.counters["cpu_us_per_frame"] = cpu * 1e6 / static_cast<double>(frames);
  state.counters["frame_bytes"] = static_cast<double>(jpeg->size() + dhtSegment().size());
  state.counters["latency_ms_mean"] = sum / static_cast<double>(ages.size());
  // The ages are sorted by now: with 360 of them this takes index 342, and the index stays below
  // the size for any count above zero.
  state.counters["latency_ms_p95"] = ages[ages.size() * 95 / 100];
  state.counters["latency_ms_max"] = ages.back();
}
BENCHMARK(CameraStreamToFourViewers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
