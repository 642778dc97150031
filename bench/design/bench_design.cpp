// Speed of the design tab's hot paths against the real engine: one pointer
// move of a drag in a big design (engine call, view update, repaint of a
// 1600 x 1000 canvas), and opening the burn preview of a photo job.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_scope.h"
#include "app_session.h"
#include "app_state.h"
#include "bench_measures.h"
#include "design/burn_preview.h"
#include "design/design_canvas.h"
#include "design/prepared_burn.h"
#include "engine.h"
#include "json_reader.h"
#include "theme.h"

namespace {
namespace fs = std::filesystem;

constexpr int kShapes = 2000;
constexpr int kPoints = 200;

using bench::Session;

// A design of many closed 200-point outlines: one shape is imported to learn
// the file's shape form, then copied with fresh ids, places and lines. Up to
// 2,000 they sit 7.5 mm apart in rows of 50; more are packed closer so the
// whole design still covers the same part of the bed.
void makeBigDesign(Session& s, int count = kShapes) {
  const auto svg = s.folder / "one.svg";
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
                        "<circle cx='5' cy='5' r='4' fill='none' stroke='black'/></svg>";
  s.state->run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg.string()}, {"name", "one"}});
  Json design = Engine::shared().call("design");
  Json model = design["shapes"][0];
  Json shapes = Json::array();
  const double pack = count > kShapes ? std::sqrt(static_cast<double>(kShapes) / count) : 1.0;
  const int perRow = static_cast<int>(std::lround(50 / pack));
  for (int i = 0; i < count; ++i) {
    Json shape = model;
    const QByteArray n = QByteArray::number(i);
    shape["id"] = ("b" + n).toStdString();
    shape["rev"] = ("v" + n).toStdString();
    Json pts = Json::array();
    for (int k = 0; k < kPoints; ++k) {
      const double a = 2 * M_PI * k / kPoints, r = (3 + 0.6 * std::sin(7 * a + i)) * pack;
      pts.push_back(5 * pack + r * std::cos(a));
      pts.push_back(5 * pack + r * std::sin(a));
    }
    shape["lines"] = Json::array({Json{{"points", pts}, {"layer", model["lines"][0]["layer"]}, {"closed", true}}});
    if (shape.contains("placement")) {
      shape["placement"]["x"] = 5 + (i % perRow) * 7.5 * pack;
      shape["placement"]["y"] = 5 + (i / perRow) * 9.5 * pack;
    }
    shapes.push_back(std::move(shape));
  }
  design["shapes"] = shapes;
  design["selection"] = Json::array();
  const auto file = s.folder / "big.orva";
  std::ofstream(file) << design.dump();
  if (auto refused = s.state->run("replaceDesign", Json{{"data", "file:" + file.string()}}))
    throw std::runtime_error(*refused);
}

// A canvas of 1600 x 1000 points alone in the session's window, the bed
// fitted to it and painted once.
DesignCanvas* showBigCanvas(Session& s, BedViewport& viewport) {
  auto* canvas = new DesignCanvas(viewport, s.scope.get());
  s.scope->layout()->addWidget(canvas);
  s.scope->resize(1600, 1000);
  s.scope->show();
  QCoreApplication::processEvents();
  const Json& bed = (*s.state->view())["bed"];
  viewport.fit(QSizeF(bed["width"].get<double>(), bed["height"].get<double>()), QSizeF(canvas->size()));
  canvas->repaint();
  return canvas;
}

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The CPU time every thread of this process has used so far, in ms.
double processCpuMs() { return bench::processCpuSeconds() * 1e3; }

void DragOneShapeOfABigDesign(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  s.state->run("select", Json{{"id", "b0"}});
  const Json start = placementOf((*s.state->view())["shapes"][0]);
  s.state->run("beginChange");
  canvas->repaint();
  int step = 0;
  double edit = 0, paint = 0;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    Json moved = start;
    moved["x"] = start["x"].get<double>() + (++step % 100) * 0.5;
    Json placements = Json::object();
    placements["b0"] = moved;
    s.state->run("setPlacements", Json{{"live", true}, {"placements", placements}});
    const qint64 edited = t.nsecsElapsed();
    canvas->repaint();  // paints now, as the next frame would
    edit += edited / 1e6;
    paint += (t.nsecsElapsed() - edited) / 1e6;
  }
  st.counters["editMs"] = edit / st.iterations();
  st.counters["paintMs"] = paint / st.iterations();
  s.state->run("endChange");
  st.counters["shapes"] = static_cast<double>((*s.state->view())["shapes"].size());
  st.counters["sceneRebuilds"] = canvas->painter().backgroundBuilds();
  st.counters["pathBuilds"] = canvas->painter().pathBuilds();
}
BENCHMARK(DragOneShapeOfABigDesign)->Unit(benchmark::kMillisecond)->MinTime(3);

// The settled frame after a zoom: the whole scene at full weight, each time
// at a new scale (the zoom alternates in and out by 1 %).
void RepaintOfABigDesignAfterAZoom(benchmark::State& st) {
  Session s;
  makeBigDesign(s, static_cast<int>(st.range(0)));
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  int step = 0;
  const double cpuAtStart = processCpuMs();
  for (auto _ : st) {
    viewport.zoom(QPointF(800, 500), (++step % 2) ? 1.01 : 1 / 1.01);
    canvas->repaint();
  }
  // All threads' CPU time a repaint: on few cores a repaint takes at least
  // this divided by their number.
  st.counters["cpuMs"] = (processCpuMs() - cpuAtStart) / static_cast<double>(st.iterations());
  st.counters["drawn"] = canvas->painter().shapesDrawn();
  st.counters["pathBuilds"] = canvas->painter().pathBuilds();
}

// The floor of the settled frame: the same outlines as paths built once,
// stroked with the canvas's pen through the view's transform into an image
// of the canvas's size by one QPainter on one core, nothing else drawn.
void StrokePrebuiltPathsFloor(benchmark::State& st) {
  Session s;
  const int count = static_cast<int>(st.range(0));
  makeBigDesign(s, count);
  BedViewport viewport;
  const Json& bed = (*s.state->view())["bed"];
  viewport.bedHeight = bed["height"].get<double>();
  viewport.fit(QSizeF(bed["width"].get<double>(), viewport.bedHeight), QSizeF(1600, 1000));
  std::vector<QPainterPath> paths;
  std::vector<QTransform> places;
  for (const auto& shape : (*s.state->view())["shapes"]) {
    auto lines = s.state->linesOf(shape["id"].get<std::string>());
    QPainterPath path;
    for (const auto& line : lines->lines) {
      const Json& pts = line["points"];
      QPolygonF poly;
      for (size_t i = 0; i + 1 < pts.size(); i += 2) poly << QPointF(pts[i].get<double>(), pts[i + 1].get<double>());
      path.addPolygon(poly);
      path.closeSubpath();
    }
    paths.push_back(std::move(path));
    const Json& t = shape["transform"];
    places.emplace_back(t[0].get<double>(), t[1].get<double>(), t[2].get<double>(), t[3].get<double>(),
                        t[4].get<double>(), t[5].get<double>());
  }
  QImage image(QSize(1600, 1000), QImage::Format_ARGB32_Premultiplied);
  QPen pen(Qt::blue, 1.25);
  pen.setCosmetic(true);
  int step = 0;
  for (auto _ : st) {
    viewport.zoom(QPointF(800, 500), (++step % 2) ? 1.01 : 1 / 1.01);
    QTransform screen;
    screen.translate(viewport.offset.x(), viewport.offset.y() + viewport.bedHeight * viewport.scale);
    screen.scale(viewport.scale, -viewport.scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < paths.size(); ++i) {
      p.setTransform(places[i] * screen);
      p.strokePath(paths[i], pen);
    }
  }
  st.counters["shapes"] = static_cast<double>(paths.size());
}

// Frames as a user sees them: every wheel event or pointer move is one frame,
// from the event's arrival to the end of its repaint; the worst is reported
// as well as the mean, and the frame drawn once the view has rested.
void WheelZoomFrames(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  double worst = 0, sum = 0, settled = 0;
  long frames = 0;
  int turn = 0;
  for (auto _ : st) {
    const int notch = (++turn % 2) ? 120 : -120;
    for (int i = 0; i < 5; ++i) {  // five notches one way, then a rest
      QElapsedTimer t;
      t.start();
      QWheelEvent wheel(QPointF(800, 500), canvas->mapToGlobal(QPointF(800, 500)), QPoint(), QPoint(0, notch),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(canvas, &wheel);
      canvas->repaint();
      const double ms = msSince(t);
      worst = std::max(worst, ms);
      sum += ms;
      ++frames;
    }
    canvas->settle();  // as the canvas does a moment after the last event
    QElapsedTimer paint;
    paint.start();
    canvas->repaint();
    settled = std::max(settled, msSince(paint));
  }
  st.counters["worstFrameMs"] = worst;
  st.counters["meanFrameMs"] = sum / static_cast<double>(frames);
  st.counters["worstSettledMs"] = settled;
}
BENCHMARK(WheelZoomFrames)->Unit(benchmark::kMillisecond)->Iterations(6);

// A drag of one unselected shape across the canvas by the pointer: the press
// finds the shape (no frame is drawn for a press: its time is counted apart),
// the move that starts the drag picks it (the scene under it is drawn
// without it), each move one frame.
void DragFrames(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  double worst = 0, sum = 0, press = 0, worstStart = 0, read = 0;
  long frames = 0;
  int round = 0;
  for (auto _ : st) {
    const Json& shape = (*s.state->view())["shapes"][(++round * 37) % kShapes];
    const BedRect b = boundsOf(shape);
    // A point on the outline: the left end of the middle row.
    const QPointF from = viewport.toScreen(QPointF(b.left + 0.05, (b.top + b.bottom) / 2));
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(canvas, &e);
    };
    QElapsedTimer t;
    t.start();
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    press = std::max(press, msSince(t));
    t.restart();
    for (int i = 1; i <= 30; ++i) {
      const bool starts = !canvas->dragging();
      mouse(QEvent::MouseMove, from + QPointF(4 * i, 2 * i), Qt::LeftButton);
      canvas->repaint();
      const double ms = msSince(t);
      if (starts && canvas->dragging()) worstStart = std::max(worstStart, ms);
      worst = std::max(worst, ms);
      sum += ms;
      read += canvas->painter().shapesRead();
      ++frames;
      t.restart();
    }
    mouse(QEvent::MouseButtonRelease, from + QPointF(120, 60), Qt::NoButton);
    canvas->repaint();
    st.PauseTiming();
    s.state->run("undo");
    s.state->run("select", Json{{"id", nullptr}});
    canvas->repaint();
    st.ResumeTiming();
  }
  st.counters["worstFrameMs"] = worst;
  st.counters["worstStartMs"] = worstStart;  // the frame of the move that starts the drag
  st.counters["worstPressMs"] = press;
  st.counters["meanFrameMs"] = sum / static_cast<double>(frames);
  st.counters["readPerFrame"] = read / static_cast<double>(frames);  // shapes read anew, not kept by their serials
  st.counters["sceneRebuilds"] = canvas->painter().backgroundBuilds();
  st.counters["inPlace"] = canvas->painter().partialBuilds();  // of those, drawn only where shapes changed
}
BENCHMARK(DragFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// Wheel turns over the canvas as a user zooms: each event zooms the shared
// viewport and the repaint draws the whole scene with the moving pen.
void WheelZoomOfABigDesign(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  int step = 0;
  double paint = 0;
  for (auto _ : st) {
    const int notch = (++step % 2) ? 12 : -12;  // a tenth of a notch in and out
    QWheelEvent wheel(QPointF(800, 500), canvas->mapToGlobal(QPointF(800, 500)), QPoint(), QPoint(0, notch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    QElapsedTimer t;
    t.start();
    canvas->repaint();
    paint += t.nsecsElapsed() / 1e6;
  }
  st.counters["paintMs"] = paint / st.iterations();
  st.counters["moving"] = canvas->viewMoving();
  st.counters["sceneRebuilds"] = canvas->painter().backgroundBuilds();
  st.counters["movedPictures"] = canvas->painter().snapshotPaints();
}
BENCHMARK(WheelZoomOfABigDesign)->Unit(benchmark::kMillisecond)->MinTime(2);

// A zoomed-in view: most shapes are off the canvas.
void RepaintOfABigDesignZoomedIn(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  BedViewport viewport;
  DesignCanvas* canvas = showBigCanvas(s, viewport);
  viewport.zoom(QPointF(300, 300), 6);
  int step = 0;
  for (auto _ : st) {
    viewport.zoom(QPointF(300, 300), (++step % 2) ? 1.01 : 1 / 1.01);
    canvas->repaint();
  }
  st.counters["drawn"] = canvas->painter().shapesDrawn();
  st.counters["culled"] = canvas->painter().shapesCulled();
}
BENCHMARK(RepaintOfABigDesignZoomedIn)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RepaintOfABigDesignAfterAZoom)->Arg(kShapes)->Arg(10 * kShapes)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(StrokePrebuiltPathsFloor)->Arg(kShapes)->Arg(10 * kShapes)->Unit(benchmark::kMillisecond)->MinTime(2);

// A 3000 x 2000-pixel photo (or `width` wide, the same shape) placed on the
// bed, as the photo job of the preview benchmarks.
void addPhoto(Session& s, int width = 3000) {
  QImage photo(width, width * 2 / 3, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const int v = (x * 255 / photo.width() + (y * 7 % 64)) & 0xFF;
      row[x] = qRgb(v, v, (v + y) & 0xFF);
    }
  }
  const auto file = s.folder / "photo.png";
  photo.save(QString::fromStdString(file.string()), "PNG");
  if (auto refused = s.state->run("addImage", Json{{"data", "file:" + file.string()}, {"name", "photo"}}))
    throw std::runtime_error(*refused);
}

const Json kBurnArgs{{"scanOffsets", nullptr}, {"rotary", nullptr}};
// As the design screen asks: the moves packed after the reply's JSON.
const Json kPackedBurnArgs{{"scanOffsets", nullptr}, {"rotary", nullptr}, {"compactMoves", true}};

// The whole opening as the design screen does it: the engine's preparation,
// the reply read into the packed moves, the page built and shown, the raster
// rendered, decoded and painted. The parts are reported as counters (ms).
// Arg 1: the moves packed, as the design screen asks; 0: listed in the JSON.
void OpenBurnPreviewOfAPhoto(benchmark::State& st) {
  const Json& args = st.range(0) ? kPackedBurnArgs : kBurnArgs;
  Session s;
  addPhoto(s);
  s.scope->resize(1600, 1000);
  s.scope->show();
  double prepare = 0, read = 0, build = 0, raster = 0, moves = 0, movesMB = 0, renders = 0, cpu = 0, prepareCpu = 0;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    const double cpuAtStart = processCpuMs();
    EngineReplyBytes text = Engine::shared().callBytes("prepareBurn", args);
    const qint64 prepared = t.elapsed();
    prepareCpu += processCpuMs() - cpuAtStart;
    // As the design screen does: the raster starts on a worker while the
    // reply is read.
    const Json& bed = (*s.state->view())["bed"];
    auto order =
        startBurnRaster(Engine::shared(),
                        BurnPreview::expectedPixelsPerMM(s.scope->size(), bed["width"].get<double>(),
                                                         bed["height"].get<double>(), s.scope->devicePixelRatioF()),
                        false);
    PreparedBurn burn = readPreparedBurn(text.text());
    burn.raster = std::move(order);
    text.release();
    const qint64 wasRead = t.elapsed();
    moves = static_cast<double>(burn.moves.size());
    movesMB = static_cast<double>(burn.moves.bytes()) / 1e6;
    auto* page = new BurnPreview(
        std::move(burn), [] {}, s.scope.get());
    auto* bedView = page->findChild<BurnBedView*>("previewBed");
    const qint64 built = t.elapsed();
    while (!bedView->raster() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    page->repaint();
    const qint64 shown = t.elapsed();
    cpu += processCpuMs() - cpuAtStart;
    renders = bedView->renders();
    prepare += prepared;
    read += wasRead - prepared;
    build += built - wasRead;
    raster += shown - built;
    st.PauseTiming();
    delete page;
    st.ResumeTiming();
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["prepareMs"] = prepare / n;
  st.counters["readMs"] = read / n;
  st.counters["buildMs"] = build / n;
  st.counters["rasterMs"] = raster / n;
  // All threads' CPU time: on few cores the opening takes at least this
  // divided by their number.
  st.counters["cpuMs"] = cpu / n;
  st.counters["prepareCpuMs"] = prepareCpu / n;
  st.counters["moves"] = moves;
  st.counters["movesMB"] = movesMB;  // what the moves hold while the page is open
  st.counters["renders"] = renders;
}
BENCHMARK(OpenBurnPreviewOfAPhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page's two pictures of photo jobs of a growing number of moves: the
// move drawing (as the page makes it, on a 1600 x 1000 window) and the
// engine's raster with its reading. Where the drawing takes longer than the
// raster, the page leaves the moves to the raster (kMovesOutrunFrom).
// Arg: the photo's width in pixels.
void MovesDrawingAgainstRaster(benchmark::State& st) {
  Session s;
  addPhoto(s, static_cast<int>(st.range(0)));
  s.scope->resize(1600, 1000);
  const Json& bed = (*s.state->view())["bed"];
  const double w = bed["width"].get<double>(), h = bed["height"].get<double>();
  const double ppm = BurnPreview::expectedPixelsPerMM(s.scope->size(), w, h, 1);
  const PreparedBurn burn = readPreparedBurn(Engine::shared().callText("prepareBurn", kPackedBurnArgs));
  const QSize pixels = movePictureSize(BurnBedView::bedBox(QRectF(0, 0, 1600 - 321, 1000 - 60), w, h).size().toSize());
  double drawing = 0, raster = 0;
  for (auto _ : st) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(renderBurnRaster(Engine::shared(), ppm, false));
    raster += msSince(t);
    t.restart();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintMoves(p, burn.moves, w, h, QSizeF(pixels), false);
    p.end();
    drawing += msSince(t);
  }
  st.counters["moves"] = static_cast<double>(burn.moves.size());
  st.counters["drawingMs"] = drawing / static_cast<double>(st.iterations());
  st.counters["rasterMs"] = raster / static_cast<double>(st.iterations());
}
BENCHMARK(MovesDrawingAgainstRaster)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Reading the photo job's reply text: straight into the packed array, and,
// for comparison, through a JSON tree as a plain call would.
void ReadPhotoBurnReply(benchmark::State& st) {
  Session s;
  addPhoto(s);
  const std::string text = Engine::shared().callText("prepareBurn", kBurnArgs);
  const int how = static_cast<int>(st.range(0));
  const auto movesAt = findList(text, {"ok", "moves"});
  if (!movesAt) throw std::runtime_error("The photo job's reply has no list of moves.");
  for (auto _ : st) {
    if (how == 1) {
      Json reply = Json::parse(text);
      benchmark::DoNotOptimize(packMoves(reply["ok"]["moves"]));
    } else if (how == 2) {
      benchmark::DoNotOptimize(readPreparedBurn(text, BurnReading::onePass));
    } else if (how == 3) {
      benchmark::DoNotOptimize(findList(text, {"ok", "moves"}));
    } else if (how == 4) {
      std::vector<double> moves;
      readListNumbers(text, *findList(text, {"ok", "moves"}), 3, moves);  // on one thread
      benchmark::DoNotOptimize(moves);
    } else if (how == 5) {
      std::vector<double> unused;
      JsonTap tap{{"ok", "moves"}, &unused};
      tap.elsewhere = std::make_pair(movesAt->first, movesAt->end);
      benchmark::DoNotOptimize(readJson(text, &tap));
    } else {
      benchmark::DoNotOptimize(readPreparedBurn(text, BurnReading::twoThreads));
    }
  }
  st.counters["textMB"] = static_cast<double>(text.size()) / 1e6;
}
// 0: two threads, 1: the tree, 2: one pass, 3: only the scan for the moves,
// 4: only the moves, 5: only the rest, the moves stepped over as when another
// thread reads them.
BENCHMARK(ReadPhotoBurnReply)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the view of a big design with every shape's lines in it (nothing
// known yet), as the first edit after opening the design reads it: mostly
// short lists of numbers in many small maps, where the photo job's reply is
// one long text and one long list.
void ReadBigDesignView(benchmark::State& st) {
  Session s;
  makeBigDesign(s);
  const std::string text = Engine::shared().callText("select", Json{{"id", "b0"}, {"known", Json::object()}});
  const int how = static_cast<int>(st.range(0));
  // The texts of this reply's own shapes, for a reading that finds them all
  // unchanged: each is stepped over and compared, none is built. A drag's
  // replies do the same for far shorter texts, their lines being known.
  JsonReuse first{{"ok", "shapes"}, {}, {}, {}};
  readJson(text, nullptr, &first);
  for (auto _ : st) {
    if (how == 1) {
      benchmark::DoNotOptimize(Json::parse(text));
    } else if (how == 2) {
      JsonReuse reuse{{"ok", "shapes"}, first.spans, {}, {}};
      benchmark::DoNotOptimize(readJson(text, nullptr, &reuse));
    } else if (how == 3) {
      JsonReuse reuse{{"ok", "shapes"}, {}, {}, {}};
      benchmark::DoNotOptimize(readJson(text, nullptr, &reuse));
    } else {
      benchmark::DoNotOptimize(readJson(text));
    }
  }
  st.counters["textMB"] = static_cast<double>(text.size()) / 1e6;
  st.counters["shapes"] = static_cast<double>(first.spans.size());
}
// 0: the reader, 1: the tree parser, 2: the reader with every shape the same
// as before, 3: the reader collecting the shapes' texts, none the same.
BENCHMARK(ReadBigDesignView)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
