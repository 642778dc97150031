// The bridge camera's picture in the application, 1280 × 720 frames from the
// real bridge program's fake camera (30 a second):
//   FrameToPicture  from a frame written to the camera's folder to the feed
//                   holding it decoded and telling its views (manual time);
//                   the feed's own pacing (a request at most every 125 ms)
//                   is part of it, as a user sees it: anyMoment:0 writes
//                   just after a frame arrived (a whole pause to wait),
//                   anyMoment:1 at a random moment of the pause;
//   DecodeFrame     one frame's JPEG decoding, the work the feed sends to a
//                   worker thread;
//   PaintFrame      the picture repainting a new frame, the part left on the
//                   screen's thread.
//
//   bin/bench_bridge_road --benchmark_filter='Frame'
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <random>

#include "camera_feed_fixture.h"
#include "fake_camera_folder.h"
#include "laser/bridge_controller.h"
#include "laser/camera_feed.h"
#include "laser/camera_picture.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

std::filesystem::path benchFolder(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() / ("orva-bench-" + tag + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The bed picture with a square of one colour in the middle, so each frame
// is told apart by its centre.
std::string markedBed(QColor colour) {
  std::vector<unsigned char> rgb = FakeCameraFolder::bedPicture(kWidth, kHeight);
  for (int y = kHeight / 2 - 100; y < kHeight / 2 + 100; ++y)
    for (int x = kWidth / 2 - 100; x < kWidth / 2 + 100; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>(colour.red());
      p[1] = static_cast<unsigned char>(colour.green());
      p[2] = static_cast<unsigned char>(colour.blue());
    }
  return FakeCameraFolder::jpegFromRgb(rgb, kWidth, kHeight);
}

void FrameToPicture(benchmark::State& state) {
  roadApp();
  const auto dir = benchFolder("camera-feed");
  {
    FakeCameraFolder camera(dir / "camera");
    camera.writeFrame(markedBed(Qt::gray));
    std::filesystem::create_directories(dir / "b");
    RunningBridge bridge(dir / "b", nlohmann::json::object(), FakeGrbl::Options{}, camera.path());
    bridge.start();
    BridgeController c("127.0.0.1", false, bridge.port());
    finish(c.connect());
    CameraFeed& feed = c.camera();
    auto* picture = new CameraPicture(feed);
    ShownWindow window(picture, {640, 520});
    feed.watch();
    if (!waitUntil([&] { return looksLike(feed.image(), Qt::gray); }, 20000)) {
      state.SkipWithError("no first frame");
      return;
    }
    const std::vector<std::pair<QColor, std::string>> frames = {{Qt::red, markedBed(Qt::red)},
                                                                {Qt::blue, markedBed(Qt::blue)}};
    size_t n = 0;
    std::mt19937 random(7);
    for (auto _ : state) {
      const auto& [colour, jpeg] = frames[n++ % frames.size()];
      // Written at any moment of the feed's pause, not always just after a
      // frame arrived (the worst case, a whole pause of waiting).
      if (state.range(0) == 1) QTest::qWait(std::uniform_int_distribution<int>(0, 125)(random));
      QEventLoop loop;
      std::chrono::steady_clock::time_point shown;
      auto seen = QObject::connect(&feed, &CameraFeed::changed, &loop, [&, colour = colour] {
        if (!looksLike(feed.image(), colour)) return;
        shown = std::chrono::steady_clock::now();
        loop.quit();
      });
      QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
      const auto t0 = std::chrono::steady_clock::now();
      camera.writeFrame(jpeg);
      const int failed = loop.exec();
      QObject::disconnect(seen);
      if (failed) {
        state.SkipWithError("a frame never arrived");
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(shown - t0).count());
    }
    feed.unwatch();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(FrameToPicture)
    ->ArgName("anyMoment")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

void DecodeFrame(benchmark::State& state) {
  const std::string jpeg = markedBed(Qt::red);
  const QByteArray bytes(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
  for (auto _ : state) benchmark::DoNotOptimize(CameraFeed::decode(bytes));
  state.counters["jpeg_kB"] = static_cast<double>(jpeg.size()) / 1024.0;
}
BENCHMARK(DecodeFrame)->Unit(benchmark::kMillisecond);

// The picture drawing a frame it has not drawn before at the card's size: a
// width it was not drawn at makes it scale the frame again, as a new frame does.
void PaintFrame(benchmark::State& state) {
  roadApp();
  CannedPeer peer;
  BridgeClient client("127.0.0.1", peer.port());
  CameraFeed feed(client);
  peer.answer(CannedPeer::http(200, R"({"available":true,"running":true})"));
  feed.watch();
  if (!waitUntil([&] { return peer.waiting() == 1; })) {
    state.SkipWithError("no frame request");
    return;
  }
  peer.release(frameReply(QByteArray::fromStdString(markedBed(Qt::red)), 1));
  if (!waitUntil([&] { return !feed.image().isNull(); })) {
    state.SkipWithError("no frame");
    return;
  }
  // A child, not a window of its own, so that a resize takes effect at once.
  QWidget window;
  window.resize(460, 400);
  auto* picture = new CameraPicture(feed, 10, &window);
  picture->setGeometry(0, 0, 400, 300);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the window never showed");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    picture->resize(400 + (++n % 2), 300);
    picture->repaint();
  }
  feed.unwatch();
}
BENCHMARK(PaintFrame)->Unit(benchmark::kMillisecond);

}  // namespace
