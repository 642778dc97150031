// The photo section's tone sliders over a 24-megapixel picture, against the
// real engine, with the whole side panel following every change: a drag from
// one end of the brightness slider to the other (with or without a rest
// halfway that starts a preview), then the rest until its preview is shown. Reported: the UI thread's longest turn (it
// must stay under 16 ms, one frame) and the time until the preview is on screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app_scope.h"
#include "app_session.h"
#include "app_state.h"
#include "design/inspector/photo_section.h"
#include "design/inspector/side_panel.h"
#include "engine.h"

namespace {
namespace fs = std::filesystem;

using bench::Session;

// 6000 x 4000 pixels of gradients and shapes, lightly compressed.
fs::path bigPicture(const fs::path& folder) {
  QImage image(6000, 4000, QImage::Format_RGB888);
  QPainter p(&image);
  QLinearGradient g(0, 0, 6000, 4000);
  g.setColorAt(0, Qt::black);
  g.setColorAt(1, Qt::white);
  p.fillRect(image.rect(), g);
  p.setBrush(QColor(90, 60, 40));
  for (int i = 0; i < 20; ++i) p.drawEllipse(QPoint(300 * i, 200 * i), 400, 300);
  p.end();
  const auto path = folder / "photo.png";
  image.save(QString::fromStdString(path.string()), "PNG", 90);
  return path;
}

double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The UI thread's longest turn, by the wall clock (what the user feels,
// other programs' load included) and by its own working time.
struct Longest {
  double wall = 0, own = 0;
  template <class F>
  void measure(F&& work) {
    QElapsedTimer t;
    t.start();
    const double before = threadMs();
    work();
    own = std::max(own, threadMs() - before);
    wall = std::max(wall, t.nsecsElapsed() / 1e6);
  }
};

// One event-loop turn.
void turn() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One session with the picture for both runs: the engine keeps writing the
// design into its folder, which must outlive every run.
struct PictureSession {
  Session s;
  PhotoSection* photo = nullptr;
  PictureSession() {
    if (s.state->run("addImage", Json{{"data", "file:" + bigPicture(s.folder).string()}, {"name", "photo"}})) return;
    auto* panel = new SidePanel([](const QString&) {}, [] { return true; }, [](bool) {}, s.scope.get());
    s.scope->layout()->addWidget(panel);
    s.scope->resize(380, 1200);
    s.scope->show();
    const std::string id = (*s.state->view())["shapes"].back()["id"].get<std::string>();
    photo = qobject_cast<PhotoSection*>(panel->section("photo " + id));
  }
};

void BM_ToneDragOverABigPicture(benchmark::State& state) {
  static PictureSession session;
  PhotoSection* photo = session.photo;
  if (!photo) return state.SkipWithError("the picture was refused or has no photo section");
  QSlider* slider = photo->slider(ToneKey::brightness);

  const bool pause = state.range(0) != 0;
  Longest longest;
  double settle = 0;
  int round = 0;
  for (auto _ : state) {
    const int shownBefore = photo->previewsShown();
    const bool up = round++ % 2 == 0;
    QElapsedTimer t;
    t.start();
    slider->setSliderDown(true);
    for (int step = 0; step <= 100; ++step) {
      longest.measure([&] { slider->setValue(up ? step * 10 : 1000 - step * 10); });  // one pointer move
      longest.measure(turn);
      if (pause && step == 50) {
        // The hand rests, still holding, longer than the preview's quiet
        // time, then moves on.
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 3 * PhotoSection::kQuietMs) longest.measure(turn);
      }
    }
    slider->setSliderDown(false);
    QElapsedTimer rest;
    rest.start();
    while (photo->previewsShown() == shownBefore) {
      if (rest.elapsed() > 60000) return state.SkipWithError("no preview came");
      longest.measure(turn);
    }
    settle = std::max(settle, t.nsecsElapsed() / 1e6);
  }
  state.counters["longest_turn_ms"] = longest.wall;
  state.counters["longest_turn_own_ms"] = longest.own;
  state.counters["drag_to_preview_ms"] = settle;
}
// 0: one sweep without a rest; 1: a rest halfway that starts a preview.
BENCHMARK(BM_ToneDragOverABigPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
