// The painter's rules (colours, grid, anchor) and its caches, on plain views.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>

#include "design/canvas_painter.h"
#include "design_fixture.h"

namespace {

TEST(HexColour, Table) {
  struct Case {
    const char* text;
    QColor colour;
  } cases[] = {
      {"#ff0000", QColor(255, 0, 0)},  {"00ff00", QColor(0, 255, 0)},     {"#12345678", QColor(0x34, 0x56, 0x78)},
      {"", QColor(0x88, 0x88, 0x88)},  {"red", QColor(0x88, 0x88, 0x88)}, {"##0000ff", QColor(0, 0, 255)},
      {"#FfA", QColor(0, 0x0F, 0xFA)},
  };
  for (const auto& c : cases) {
    const QColor got = hexColour(c.text);
    EXPECT_EQ(got, c.colour) << c.text;
    EXPECT_EQ(got.alpha(), 255) << c.text;
  }
}

TEST(Grid, CoarseStepMakesEveryLineMajor) {
  const GridLines g = gridLines(0.7, 300, 200);
  EXPECT_EQ(g.step, 50);
  EXPECT_TRUE(g.minorX.empty());
  EXPECT_TRUE(g.minorY.empty());
  EXPECT_EQ(g.majorX, (std::vector<double>{0, 50, 100, 150, 200, 250, 300}));
  EXPECT_EQ(g.majorY.size(), 5u);
}

TEST(Grid, FineStepMakesEveryFifthLineMajor) {
  const GridLines g = gridLines(0.8, 100, 55);
  EXPECT_EQ(g.step, 10);
  EXPECT_EQ(g.majorX, (std::vector<double>{0, 50, 100}));
  EXPECT_EQ(g.minorX.size(), 8u);
  EXPECT_EQ(g.majorY, (std::vector<double>{0, 50}));
  EXPECT_EQ(g.minorY.size(), 4u);  // 10..40; 55 is past the last step
}

TEST(OriginAnchor, Table) {
  const Json bounds = {10, 20, 100, 50};
  struct Case {
    const char* anchor;
    QPointF at;
  } cases[] = {{"topLeft", {10, 70}}, {"top", {60, 70}},  {"bottomRight", {110, 20}},
               {"center", {60, 45}},  {"left", {10, 45}}, {"nonsense", {10, 70}}};
  for (const auto& c : cases) {
    const Json view{{"origin", {{"mode", "laserPosition"}, {"anchor", c.anchor}}}, {"burnBounds", bounds}};
    const auto at = originAnchor(view);
    ASSERT_TRUE(at) << c.anchor;
    EXPECT_EQ(*at, c.at) << c.anchor;
  }
  EXPECT_FALSE(originAnchor(Json{{"origin", {{"mode", "bed"}, {"anchor", "top"}}}, {"burnBounds", bounds}}));
  EXPECT_FALSE(originAnchor(Json{{"origin", {{"mode", "laserPosition"}, {"anchor", "top"}}}, {"burnBounds", nullptr}}));
}

// A view of square shapes on one layer; `selected` names the selection.
Json squaresView(int count, std::vector<std::string> selected, double dx = 0) {
  Json shapes = Json::array();
  for (int i = 0; i < count; ++i) {
    const double x = 13 + (i % 10) * 30 + (i == 0 ? dx : 0), y = 13 + (i / 10) * 30;  // off the grid lines
    const QByteArray n = QByteArray::number(i);
    shapes.push_back({{"id", ("s" + n).toStdString()},
                      {"rev", ("r" + n).toStdString()},
                      {"kind", "path"},
                      {"transform", {1, 0, 0, 1, x, y}},
                      {"localSize", {20, 20}},
                      {"placement", {{"x", x}, {"y", y}, {"width", 20}, {"height", 20}, {"rotation", 0}}},
                      {"bounds", {x, y, 20, 20}},
                      {"layers", {"L"}},
                      {"lines", {{{"points", {0, 0, 20, 0, 20, 20, 0, 20}}, {"layer", "L"}, {"closed", true}}}}});
  }
  return Json{{"bed", {{"width", 400}, {"height", 300}}},
              {"layers", {{{"id", "L"}, {"visible", true}, {"colorHex", "#0000ff"}, {"mode", "line"}}}},
              {"shapes", shapes},
              {"selection", selected},
              {"origin", {{"mode", "bed"}, {"anchor", "topLeft"}}}};
}

QImage paintOnce(CanvasPainter& painter, const Json& view, BedViewport v, bool moving = false,
                 std::function<const QImage*(const std::string&)> picture = {}) {
  QImage image(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  CanvasPainter::Scene scene;
  scene.view = std::make_shared<const Json>(view);
  scene.viewport = v;
  scene.moving = moving;
  scene.picture = std::move(picture);
  painter.paint(p, image.size(), 1, scene);
  return image;
}

TEST(CanvasPainterCache, DraggingRebuildsNoPathAndAZoomRethinsOnlyPastAPowerOfTwo) {
  testApp();
  CanvasPainter painter;
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  ASSERT_GT(v.scale, 1.2);
  ASSERT_LT(v.scale, 1.9);
  paintOnce(painter, squaresView(30, {"s0"}), v);
  EXPECT_EQ(painter.pathBuilds(), 30);
  EXPECT_EQ(painter.backgroundBuilds(), 1);
  for (int step = 1; step <= 5; ++step) paintOnce(painter, squaresView(30, {"s0"}, step * 2.0), v);
  EXPECT_EQ(painter.pathBuilds(), 30);       // a move only changes the transform the path is drawn with
  EXPECT_EQ(painter.backgroundBuilds(), 1);  // the rest of the scene stayed cached
  // A move of an unselected shape, a zoom or a new selection redraws the rest.
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_EQ(painter.backgroundBuilds(), 2);
  v.zoom(QPointF(100, 100), 1.02);
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_EQ(painter.backgroundBuilds(), 3);
  EXPECT_EQ(painter.pathBuilds(), 30);  // same detail level: the thinned paths stay
  v.zoom(QPointF(100, 100), 2.5);
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_GT(painter.shapesCulled(), 0);
  EXPECT_EQ(painter.pathBuilds(), 30 + painter.shapesDrawn());  // a finer level: the shown paths thinned anew
  // Back out: the level before is still at hand.
  const int builds = painter.pathBuilds();
  v.zoom(QPointF(100, 100), 1 / 2.5);
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_EQ(painter.pathBuilds(), builds);
}

// A zoom out and in again over powers of two draws each view's curves at
// that view's own detail, the kept one too: as a fresh painter draws them,
// and as the points thinned() leaves at that detail look drawn whole. The
// tint of a fill layer follows the same thinned outline, that of a layer
// turned to fill after its lines were thinned too.
TEST(CanvasPainterCache, AZoomBackToAKeptDetailLevelDrawsItsOwnDetail) {
  testApp();
  auto circle = [](double r, int n) {
    std::vector<QPointF> pts;
    for (int k = 0; k < n; ++k)
      pts.emplace_back(10 + r * std::cos(2 * M_PI * k / n), 10 + r * std::sin(2 * M_PI * k / n));
    return pts;
  };
  const std::vector<QPointF> outline = circle(10, 400), inner = circle(6, 300);
  // The shape's lines in units of `mm` millimetres. Scaling by a power of
  // two is exact, so every unit size draws the same pixels; units of 2^30 mm
  // leave the painter nothing to thin.
  auto viewOf = [](const std::vector<QPointF>& fill, const std::vector<QPointF>& line, double mm) {
    auto flat = [mm](const std::vector<QPointF>& pts) {
      Json xy = Json::array();
      for (const QPointF& q : pts) {
        xy.push_back(q.x() / mm);
        xy.push_back(q.y() / mm);
      }
      return xy;
    };
    Json view = squaresView(1, {});
    view["layers"].push_back({{"id", "F"}, {"visible", true}, {"colorHex", "#ff0000"}, {"mode", "fill"}});
    view["shapes"][0]["transform"] = {mm, 0, 0, mm, 13, 13};
    view["shapes"][0]["lines"] = {{{"points", flat(fill)}, {"layer", "F"}, {"closed", true}},
                                  {{"points", flat(line)}, {"layer", "L"}, {"closed", true}}};
    return view;
  };
  const double whole = std::ldexp(1.0, 30);
  Json view = viewOf(outline, inner, 1);
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter painter;
  const QPointF middle = v.toScreen({23, 23});
  auto check = [&](const char* what) {
    const QImage seen = paintOnce(painter, view, v);
    CanvasPainter fresh;
    EXPECT_EQ(seen, paintOnce(fresh, view, v)) << what;
    // A shape's detail level spans a power of two of pixels a millimetre.
    const double tolerance = 0.25 / std::ldexp(1.0, static_cast<int>(std::floor(std::log2(v.scale))) + 1);
    const std::vector<QPointF> few = thinned(outline, tolerance);
    EXPECT_LT(few.size(), outline.size()) << what;  // the detail shows
    Json thin = viewOf(few, thinned(inner, tolerance), whole);
    thin["layers"] = view["layers"];
    CanvasPainter reference;
    EXPECT_EQ(seen, paintOnce(reference, thin, v)) << what;
  };
  for (auto [factor, what] :
       {std::pair{1.0, "coarse"}, {12.0, "fine"}, {1 / 12.0, "coarse kept"}, {12.0, "fine kept"}}) {
    v.zoom(middle, factor);
    check(what);
  }
  view["layers"][0]["mode"] = "fill";
  check("turned to fill");
}

TEST(CanvasPainterCache, LinesFromTheCacheAreDrawnAndANewRevisionRebuildsThem) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  Json view = squaresView(1, {});
  view["shapes"][0].erase("lines");
  std::shared_ptr<const ShapeLines> current = std::make_shared<ShapeLines>(
      ShapeLines{"r0", Json{{{"points", {0, 0, 20, 0, 20, 20, 0, 20}}, {"layer", "L"}, {"closed", true}}}});
  CanvasPainter painter;
  auto paint = [&] {
    QImage image(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    CanvasPainter::Scene scene;
    scene.view = std::make_shared<const Json>(view);
    scene.lines = [&](const std::string& id) { return id == "s0" ? current : nullptr; };
    scene.viewport = v;
    painter.paint(p, image.size(), 1, scene);
    return image;
  };
  const QPoint edge = v.toScreen({13, 13 + 10}).toPoint();  // the square's left side
  QImage image = paint();
  EXPECT_GT(image.pixelColor(edge).blue(), image.pixelColor(edge).red());
  EXPECT_EQ(painter.pathBuilds(), 1);
  paint();
  EXPECT_EQ(painter.pathBuilds(), 1);
  // A new revision (a new object) with the left side gone.
  current = std::make_shared<ShapeLines>(
      ShapeLines{"r1", Json{{{"points", {20, 0, 20, 20}}, {"layer", "L"}, {"closed", false}}}});
  view["shapes"][0]["rev"] = "r1";
  image = paint();
  EXPECT_EQ(painter.pathBuilds(), 2);
  EXPECT_EQ(image.pixelColor(edge), QColor(Qt::white));
}

TEST(CanvasPainterCache, AMovingViewDrawsThinLinesAndTheRestingOneDrawsTheFullWeightAgain) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter painter;
  auto paint = [&](bool moving) { return paintOnce(painter, squaresView(4, {}), v, moving); };
  auto ink = [](const QImage& image) {
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += 255 - qRed(image.pixel(x, y));
    return sum;
  };
  const QImage rest = paint(false);
  const QImage moving = paint(true);
  EXPECT_EQ(painter.backgroundBuilds(), 2);
  EXPECT_LT(ink(moving), ink(rest));      // thinner lines
  EXPECT_GT(ink(moving), ink(rest) / 2);  // but every line still there
  EXPECT_EQ(paint(false), rest);
  EXPECT_EQ(painter.backgroundBuilds(), 3);
}

// A zoom or pan of a big design moves the last picture of the scene instead
// of drawing thousands of shapes again; the resting view is drawn sharp, as a
// fresh painter draws it.
TEST(CanvasPainterCache, AMovingViewMovesThePictureAndTheRestingViewIsDrawnAnew) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter painter;
  auto paint = [&](CanvasPainter& with, bool moving) { return paintOnce(with, squaresView(30, {}), v, moving); };
  paint(painter, false);
  EXPECT_EQ(painter.backgroundBuilds(), 1);
  for (double factor : {1.1, 1.2, 0.8}) {
    v.zoom(v.toScreen({200, 50}), factor);
    const QImage moving = paint(painter, true);
    // Nothing drawn again, yet a square's side sits where the new view puts it.
    const QPoint side = v.toScreen({163, 53}).toPoint();
    QColor darkest = Qt::white;
    for (int dx = -2; dx <= 2; ++dx)
      if (const QColor c = moving.pixelColor(side + QPoint(dx, 0)); c.red() < darkest.red()) darkest = c;
    EXPECT_GT(darkest.blue(), darkest.red() + 60) << factor;
  }
  v.offset += QPointF(35, -20);  // a pan moves it too
  paint(painter, true);
  EXPECT_EQ(painter.backgroundBuilds(), 1);
  EXPECT_EQ(painter.snapshotPaints(), 4);

  const QImage rest = paint(painter, false);
  EXPECT_EQ(painter.backgroundBuilds(), 2);
  CanvasPainter fresh;
  EXPECT_EQ(rest, paint(fresh, false));
}

TEST(CanvasPainterCull, ShapesOffTheCanvasAreLeftOutButEdgesAndFlatLinesStay) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  v.zoom(QPointF(0, 0), 4);  // only the back-left corner of the bed shows
  Json view = squaresView(30, {});
  // A flat line across the shown corner: its box has no height.
  view["shapes"][1]["lines"] = {{{"points", {0, 10, 20, 10}}, {"layer", "L"}, {"closed", false}}};
  view["shapes"][1]["rev"] = "flat";
  view["shapes"][1]["transform"] = {1, 0, 0, 1, 0, 280};
  CanvasPainter painter;
  const QImage image = paintOnce(painter, view, v);
  EXPECT_GT(painter.shapesCulled(), 20);
  EXPECT_GE(painter.shapesDrawn(), 1);
  const QPoint flat = v.toScreen({5, 290}).toPoint();
  ASSERT_TRUE(QRect(0, 0, 800, 600).contains(flat));
  EXPECT_GT(image.pixelColor(flat).blue(), image.pixelColor(flat).red());
}

// The grid and the bed's edge are blended straight into the scene's pixels;
// they look as QPainter's antialiased strokes of their lines look, crossings
// included, at coarse and fine steps, off-pixel offsets and a screen of two
// pixels a point.
TEST(CanvasPainterLook, TheGridAndTheBedsEdgeLookAsQPaintersStrokesOfTheirLines) {
  testApp();
  struct Case {
    const char* what;
    double zoom;
    QPointF pan;
    qreal dpr;
  } cases[] = {{"fitted", 1, {}, 1},
               {"zoomed out to the coarse step", 0.45, {0.3, 0.7}, 1},
               {"zoomed in, off the pixels", 3.3, {-0.37, 0.61}, 1},
               {"two pixels a point", 1.7, {0.25, -0.4}, 2}};
  for (const Case& c : cases) {
    BedViewport v;
    v.bedHeight = 300;
    v.fit(QSizeF(400, 300), QSizeF(800, 600));
    v.zoom(QPointF(260, 170), c.zoom);
    v.offset += c.pan;
    QImage drawn(QSize(800, 600) * c.dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(c.dpr);
    {
      QPainter p(&drawn);
      CanvasPainter::Scene scene;
      scene.view = std::make_shared<const Json>(squaresView(0, {}));
      scene.viewport = v;
      CanvasPainter().paint(p, QSize(800, 600), c.dpr, scene);
    }
    // The bed, its grid and its edge as QPainter draws them.
    QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(c.dpr);
    expected.fill(QColor(0xE5, 0xE5, 0xEA));
    const QRectF bed(v.toScreen({0, 300}), v.toScreen({400, 0}));
    {
      QPainter p(&expected);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.fillRect(bed, Qt::white);
      const GridLines g = gridLines(v.scale, 400, 300);
      auto stroke = [&](const std::vector<double>& xs, const std::vector<double>& ys, QColor colour, double width) {
        QPainterPath path;
        for (double x : xs) {
          path.moveTo(v.toScreen({x, 0}));
          path.lineTo(v.toScreen({x, 300}));
        }
        for (double y : ys) {
          path.moveTo(v.toScreen({0, y}));
          path.lineTo(v.toScreen({400, y}));
        }
        p.strokePath(path, QPen(colour, width));
      };
      stroke(g.minorX, g.minorY, QColor(0x3C, 0x3C, 0x43, 23), 0.5);
      stroke(g.majorX, g.majorY, QColor(0x3C, 0x3C, 0x43, 54), 0.75);
      p.setPen(QPen(QColor(0x3C, 0x3C, 0x43, 0x99), 1));
      p.drawRect(bed);
    }
    // The bed and its edge, clear of the origin's arms.
    const QRect inside =
        QRectF(bed.topLeft() * c.dpr, bed.size() * c.dpr).toAlignedRect().adjusted(-2, -2, 2, 2) & drawn.rect();
    const QRect origin =
        QRectF((v.toScreen({0, 0}) + QPointF(-4, -24)) * c.dpr, QSizeF(28, 28) * c.dpr).toAlignedRect();
    // QPainter joins the edge's sides at the corners, the blended edge
    // overlaps them there: a few pixels of each corner differ.
    auto corner = [&](int x, int y) {
      for (const QPointF& at : {bed.topLeft(), bed.topRight(), bed.bottomLeft(), bed.bottomRight()})
        if (std::abs(x + 0.5 - at.x() * c.dpr) < 2 * c.dpr && std::abs(y + 0.5 - at.y() * c.dpr) < 2 * c.dpr)
          return true;
      return false;
    };
    int worst = 0, lined = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) {
        if (origin.contains(x, y) || corner(x, y)) continue;
        const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        if (qRed(b) < 250) ++lined;
      }
    EXPECT_LE(worst, 3) << c.what;                // a level of rounding in the cover and in the blend each
    EXPECT_GT(lined, inside.height()) << c.what;  // the comparison saw grid lines
  }
}

TEST(Thinned, Table) {
  struct Case {
    const char* what;
    std::vector<QPointF> in;
    double tolerance;
    std::vector<QPointF> out;
  } cases[] = {
      {"two points stay", {{0, 0}, {5, 5}}, 1, {{0, 0}, {5, 5}}},
      {"points on the line go", {{0, 0}, {1, 0}, {2, 0.1}, {3, 0}}, 0.25, {{0, 0}, {3, 0}}},
      {"a corner stays", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}, 0.25, {{0, 0}, {2, 0}, {2, 2}}},
      {"a closed square keeps its corners",
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
       0.1,
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"no tolerance keeps all", {{0, 0}, {1, 0}, {2, 0}}, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {"a bump over the tolerance stays", {{0, 0}, {1, 0.5}, {2, 0}}, 0.25, {{0, 0}, {1, 0.5}, {2, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(thinned(c.in, c.tolerance), c.out) << c.what;
}

// The points as numbers, compared exactly (QPointF's == forgives a little).
std::vector<std::pair<double, double>> exactly(const std::vector<QPointF>& pts) {
  std::vector<std::pair<double, double>> out;
  for (const QPointF& q : pts) out.emplace_back(q.x(), q.y());
  return out;
}

// The thresholds keep at every tolerance the very points thinned() keeps, in
// order: on curves, walks, lines of points on one line, repeated points, ties
// between equal bumps, the shortest lines and numbers whose squares overflow
// or vanish; at the canvas's detail levels, at none, at more than any
// distance, and on either side of each point's own threshold.
TEST(Thinned, ThresholdsKeepWhatThinningKeepsAtEveryTolerance) {
  std::mt19937 random(7);
  auto walk = [&](int n, double step, double start = 0) {
    std::normal_distribution<double> move(0, step);
    std::vector<QPointF> pts{{start, start}};
    for (int i = 1; i < n; ++i) pts.push_back(pts.back() + QPointF(move(random), move(random)));
    return pts;
  };
  auto gridWalk = [&](int n) {  // many repeats, ties and straight runs
    std::uniform_int_distribution<int> move(-1, 1);
    std::vector<QPointF> pts{{0, 0}};
    for (int i = 1; i < n; ++i) pts.push_back(pts.back() + QPointF(move(random), move(random)));
    return pts;
  };
  auto generated = [](int n, const std::function<QPointF(int)>& at) {
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i) pts.push_back(at(i));
    return pts;
  };
  const double huge = 1e155;  // its square overflows
  const struct Case {
    const char* what;
    std::vector<QPointF> points;
  } cases[] = {
      {"a random walk", walk(400, 1)},
      {"a walk on a grid", gridWalk(300)},
      {"a closed circle",
       generated(201, [](int i) { return QPointF(std::cos(M_PI * i / 100), std::sin(M_PI * i / 100)); })},
      {"points on one line", generated(60, [](int i) { return QPointF(i, 2 * i); })},
      {"a line with one bump", generated(60, [](int i) { return QPointF(i, i == 41 ? 0.5 : 0); })},
      {"equal bumps", generated(61, [](int i) { return QPointF(i, i % 2); })},
      {"one point over and over", std::vector<QPointF>(20, QPointF(3, 4))},
      {"a loop back to its start", {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 0}, {2, 2}, {0, 0}}},
      {"nothing", {}},
      {"one point", {{1, 2}}},
      {"two points", {{0, 0}, {5, 5}}},
      {"three points", {{0, 0}, {1, 0.5}, {2, 0}}},
      {"huge numbers", walk(100, huge, huge)},
      {"huge and small numbers",
       generated(40, [&](int i) { return QPointF(i % 3 ? huge * i : i, i % 5 ? -huge : 1e300); })},
      {"tiny numbers", walk(100, 1e-160)},
  };
  for (const Case& c : cases) {
    const std::vector<double> thresholds = thinningThresholds(c.points);
    ASSERT_EQ(thresholds.size(), c.points.size()) << c.what;
    std::vector<double> tolerances{0, 1e-300, 1e-170, 1e-9, 0.3, 1e200, std::numeric_limits<double>::infinity()};
    for (int level = -24; level < 24; ++level) tolerances.push_back(0.25 / std::ldexp(1.0, level + 1));
    for (double t : thresholds)
      if (t > 0 && std::isfinite(t))
        for (double at : {std::sqrt(t), std::nextafter(std::sqrt(t), 0.0), std::nextafter(std::sqrt(t), 1e300)})
          tolerances.push_back(at);
    for (double tolerance : tolerances)
      ASSERT_EQ(exactly(thinned(c.points, thresholds, tolerance)), exactly(thinned(c.points, tolerance)))
          << c.what << " at " << tolerance;
  }
}

TEST(Thinned, AThinnedCircleLooksLikeTheWholeOne) {
  testApp();
  std::vector<QPointF> circle;
  for (int k = 0; k <= 400; ++k) {
    const double a = 2 * M_PI * k / 400;
    circle.emplace_back(50 + 30 * std::cos(a), 50 + 30 * std::sin(a));
  }
  const auto thin = thinned(circle, 0.25);
  EXPECT_LT(thin.size(), circle.size() / 4);
  auto draw = [](const std::vector<QPointF>& pts) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::blue, 1.25);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawPolyline(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
    return image;
  };
  const QImage whole = draw(circle), few = draw(thin);
  int worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) worst = std::max(worst, std::abs(qRed(whole.pixel(x, y)) - qRed(few.pixel(x, y))));
  EXPECT_LT(worst, 80);  // a quarter pixel moves an edge's shade, never a line
}

TEST(CanvasPainterCache, CachedAndLivePaintingLookTheSame) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter warm;
  paintOnce(warm, squaresView(12, {"s3"}), v);
  const QImage cached = paintOnce(warm, squaresView(12, {"s3"}), v);
  CanvasPainter cold;
  const QImage fresh = paintOnce(cold, squaresView(12, {"s3"}), v);
  EXPECT_EQ(cached, fresh);
}

// Two shapes of a broken design share an id and only the first has lines:
// the second draws nothing, and the first keeps the paths it drew with.
TEST(CanvasPainterCache, AShapeWithoutLinesLeavesThePathsOfAnotherWithItsId) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  Json alone = squaresView(1, {});
  Json twins = squaresView(2, {});
  twins["shapes"][1]["id"] = "s0";
  twins["shapes"][1].erase("lines");
  CanvasPainter painter, fresh;
  EXPECT_EQ(paintOnce(painter, twins, v), paintOnce(fresh, alone, v));
  twins["shapes"][0]["transform"][4] = 40;  // a new view: drawn from the same paths
  alone["shapes"][0]["transform"][4] = 40;
  EXPECT_EQ(paintOnce(painter, twins, v), paintOnce(fresh, alone, v));
}

// The cached picture of the unselected shapes is drawn again only where a
// shape changed, came or went; shapes that change places in the drawing
// order change every pixel where they overlap, and are drawn in the new order
// (two of them in place).
TEST(CanvasPainterCache, ShapesThatChangeOrderAreDrawnInTheNewOrder) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  Json view = squaresView(3, {});
  view["layers"] = {{{"id", "L"}, {"visible", true}, {"colorHex", "#0000ff"}, {"mode", "fill"}},
                    {{"id", "M"}, {"visible", true}, {"colorHex", "#ff0000"}, {"mode", "fill"}}};
  view["shapes"][1]["transform"] = {1, 0, 0, 1, 23, 18};  // over half of the first
  view["shapes"][1]["lines"][0]["layer"] = "M";
  CanvasPainter painter;
  paintOnce(painter, view, v);
  std::swap(view["shapes"][0], view["shapes"][1]);
  const int inPlace = painter.partialBuilds();
  const QImage swapped = paintOnce(painter, view, v);
  EXPECT_EQ(painter.partialBuilds(), inPlace + 1);
  CanvasPainter fresh;
  EXPECT_EQ(swapped, paintOnce(fresh, view, v));
  // A shape gone and one changed, the order of the rest kept: drawn in place.
  const int partial = painter.partialBuilds();
  view["shapes"].erase(view["shapes"].begin());
  view["shapes"][1]["transform"] = {1, 0, 0, 1, 30, 16};
  const QImage edited = paintOnce(painter, view, v);
  EXPECT_EQ(painter.partialBuilds(), partial + 1);
  EXPECT_EQ(edited, paintOnce(fresh, view, v));
}

// The selection is outlined, with handles on the corners of its one shape or
// on those of the box around all its shapes; ids the view lacks pick nothing.
TEST(CanvasPainterLook, TheSelectionHasHandlesOnItsOneShapeOrOnTheBoxAroundAll) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  const Json shapes = squaresView(12, {})["shapes"];
  auto corners = [&](const std::vector<int>& of) {
    BedRect box = boundsOf(shapes[of[0]]);
    for (int i : of) {
      const BedRect b = boundsOf(shapes[i]);
      box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
             std::max(box.bottom, b.bottom)};
    }
    std::vector<QPointF> at;
    for (const QPointF& c : rectCorners(box)) at.push_back(v.toScreen(c));
    return at;
  };
  // The right-hand point of a handle's ring.
  auto ringAt = [](const QImage& image, QPointF centre) {
    const QColor c = image.pixelColor((centre + QPointF(7, 0)).toPoint());
    return c.red() > 200 && c.blue() < 140;
  };
  struct Case {
    const char* name;
    std::vector<std::string> selection;
    std::vector<int> box;    // the shapes whose box carries the handles
    std::vector<int> other;  // unselected shapes, whose corners carry none
  } cases[] = {
      {"one", {"s1"}, {1}, {0, 2, 11}},
      {"two", {"s1", "s2"}, {1, 2}, {0, 3}},
      {"three, one of them twice", {"s11", "s1", "s2", "s1"}, {1, 2, 11}, {0, 3}},
      {"one and an id the view lacks", {"gone", "s1"}, {1}, {0, 2}},
      {"none the view has", {"gone"}, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasPainter painter;
    const QImage image = paintOnce(painter, squaresView(12, c.selection), v);
    if (!c.box.empty())
      for (const QPointF& at : corners(c.box)) EXPECT_TRUE(ringAt(image, at)) << at.x() << "," << at.y();
    for (int i : c.other)
      for (const QPointF& at : corners({i})) EXPECT_FALSE(ringAt(image, at)) << i << ": " << at.x() << "," << at.y();
  }
}

// Each new view numbers its shapes; what the painter made of a shape is kept
// for a later view that has it under the same serial, and whatever the
// serials keep, the canvas shows what a painter that never saw a view before
// draws of that view. Serials that are not the view's own are not used.
TEST(CanvasPainterCache, ShapesKeptByTheirSerialsAreDrawnAsAFreshPainterDrawsThem) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter warm;
  auto paintNumbered = [&](CanvasPainter& painter, const Json& view, const std::vector<std::uint64_t>& serials,
                           bool ownSerials) {
    QImage image(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    CanvasPainter::Scene scene;
    auto shown = std::make_shared<const Json>(view);
    scene.view = shown;
    if (!serials.empty()) {
      auto numbered = std::make_shared<ShapeSerials>();
      numbered->of = serials;
      numbered->view = ownSerials ? shown : std::make_shared<const Json>(view);
      scene.serials = numbered;
    }
    scene.viewport = v;
    painter.paint(p, image.size(), 1, scene);
    return image;
  };
  auto moved = [](Json view, size_t i, double dx) {
    view["shapes"][i]["transform"][4] = view["shapes"][i]["transform"][4].get<double>() + dx;
    return view;
  };
  Json view = squaresView(10, {});
  std::vector<std::uint64_t> serials{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Step {
    const char* name;
    std::function<void(Json&, std::vector<std::uint64_t>&)> change;
    int read;  // shapes read anew
    bool ownSerials = true;
  };
  const std::vector<Step> steps{
      {"the first view", [](Json&, std::vector<std::uint64_t>&) {}, 10},
      {"one picked and moved",
       [&](Json& w, std::vector<std::uint64_t>& n) {
         w = moved(w, 0, 4);
         w["selection"] = {"s0"};
         n[0] = 11;
       },
       1},
      {"another picked, nothing moved", [](Json& w, std::vector<std::uint64_t>&) { w["selection"] = {"s3"}; }, 0},
      {"two change places in the order",
       [](Json& w, std::vector<std::uint64_t>& n) {
         std::swap(w["shapes"][2], w["shapes"][5]);
         std::swap(n[2], n[5]);
       },
       0},
      {"one deleted, one given new lines",
       [](Json& w, std::vector<std::uint64_t>& n) {
         w["shapes"].erase(7);
         n.erase(n.begin() + 7);
         w["shapes"][7]["rev"] = "r8b";
         w["shapes"][7]["lines"] = {{{"points", {0, 0, 20, 20}}, {"layer", "L"}, {"closed", false}}};
         n[7] = 12;
       },
       1},
      // Two new shapes take the id of one that stays, one with other lines
      // drawn before it and one without lines after it: the three share
      // their paths, built for each in drawing order, so the one that stays
      // is read again too.
      {"new shapes with a kept one's id",
       [](Json& w, std::vector<std::uint64_t>& n) {
         Json twin = w["shapes"][4];
         twin["rev"] = "other";
         twin["lines"] = {{{"points", {0, 10, 20, 10}}, {"layer", "L"}, {"closed", false}}};
         Json bare = twin;
         bare.erase("lines");
         w["shapes"].insert(w["shapes"].begin(), twin);
         n.insert(n.begin(), 13);
         w["shapes"].push_back(bare);
         n.push_back(14);
       },
       3},
      // Serials that claim a moved shape unchanged, but number another view
      // or another count of shapes: every shape is read again.
      {"serials of another view", [&](Json& w, std::vector<std::uint64_t>&) { w = moved(w, 1, 6); }, 11, false},
      {"numbered again", [](Json&, std::vector<std::uint64_t>&) {}, 11},
      {"serials of another count",
       [&](Json& w, std::vector<std::uint64_t>& n) {
         w = moved(w, 1, 6);
         n.push_back(99);
       },
       11},
      {"serials unknown",
       [](Json&, std::vector<std::uint64_t>& n) {
         n.pop_back();
         std::fill(n.begin(), n.end(), 0);
       },
       11},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(view, serials);
    const QImage drawn = paintNumbered(warm, view, serials, step.ownSerials);
    EXPECT_EQ(warm.shapesRead(), step.read);
    CanvasPainter cold;
    EXPECT_EQ(drawn, paintNumbered(cold, view, {}, true));
  }
}

// A big scene is drawn in bands of rows side by side, the bed's fills, grid
// and edge with each band's lines: every count of bands, at every pixel
// ratio and at a zoom that puts the bed's edges between pixels, draws the
// very pixels of one band, after a zoom and after an edit drawn in place.
TEST(CanvasPainterBands, AnyCountOfBandsDrawsTheSamePixels) {
  testApp();
  Json view = squaresView(150, {});
  for (int i = 0; i < 150; ++i) {
    const double x = 13 + (i % 15) * 25, y = 13 + (i / 15) * 25;
    view["shapes"][i]["transform"] = {1, 0, 0, 1, x, y};
  }
  view["layers"].push_back({{"id", "F"}, {"visible", true}, {"colorHex", "#ff0000"}, {"mode", "fill"}});
  for (int i = 0; i < 150; i += 7) view["shapes"][i]["lines"][0]["layer"] = "F";
  for (const double dpr : {1.0, 2.0}) {
    BedViewport v;
    v.fit(QSizeF(400, 300), QSizeF(800, 600));
    v.zoom(QPointF(333.3, 251.7), 1.137);
    auto paint = [&](CanvasPainter& painter, const Json& shown) {
      QImage image(QSize(800, 600) * dpr, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      QPainter p(&image);
      CanvasPainter::Scene scene;
      scene.view = std::make_shared<const Json>(shown);
      scene.viewport = v;
      painter.paint(p, QSize(800, 600), dpr, scene);
      return image;
    };
    CanvasPainter one;
    one.limitBands(1);
    const QImage whole = paint(one, view);
    Json edited = view;
    edited["shapes"][40]["transform"] = {1, 0, 0, 1, 101.3, 88.6};
    const QImage wholeEdited = paint(one, edited);
    for (const int bands : {2, 3, 16}) {
      CanvasPainter banded;
      banded.limitBands(bands);
      EXPECT_EQ(paint(banded, view), whole) << bands << " bands at " << dpr;
      const int partial = banded.partialBuilds();
      EXPECT_EQ(paint(banded, edited), wholeEdited) << bands << " bands at " << dpr << ", edited";
      EXPECT_EQ(banded.partialBuilds(), partial + 1);
    }
  }
}

TEST(CanvasPainterLook, HiddenLayersDrawNothingAndFillLayersTintBetweenHoles) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  Json view = squaresView(1, {});
  // A ring: an outer square and an inner one, on a fill layer.
  view["shapes"][0]["lines"] = {{{"points", {0, 0, 20, 0, 20, 20, 0, 20}}, {"layer", "L"}, {"closed", true}},
                                {{"points", {5, 5, 15, 5, 15, 15, 5, 15}}, {"layer", "L"}, {"closed", true}}};
  view["layers"][0]["mode"] = "fill";
  CanvasPainter painter;
  QImage image = paintOnce(painter, view, v);
  const QColor ring = image.pixelColor(v.toScreen({13 + 2.5, 13 + 7.5}).toPoint());
  const QColor hole = image.pixelColor(v.toScreen({13 + 12.5, 13 + 12.5}).toPoint());
  EXPECT_EQ(hole, QColor(Qt::white));
  EXPECT_GT(ring.blue(), ring.red());  // tinted blue
  view["layers"][0]["visible"] = false;
  image = paintOnce(painter, view, v);
  EXPECT_EQ(image.pixelColor(v.toScreen({13 + 2.5, 13 + 12.5}).toPoint()), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(v.toScreen({13, 13 + 12.5}).toPoint()), QColor(Qt::white));
}

}  // namespace

namespace {

// A picture is scaled once to the size the view shows it at and drawn from
// that copy until the zoom changes; a moving view draws it through the
// transform instead of scaling a copy for every frame.
TEST(CanvasPainterPictures, APictureIsScaledOncePerZoomAndDrawnWhereItLies) {
  testApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  QImage photo(400, 200, QImage::Format_RGB32);
  photo.fill(QColor(0x20, 0x40, 0xA0));
  Json view = squaresView(0, {});
  view["shapes"].push_back({{"id", "p"},
                            {"rev", "p1"},
                            {"kind", "image"},
                            {"transform", {1, 0, 0, 1, 100, 50}},
                            {"localSize", {80, 40}},
                            {"placement", {{"x", 100}, {"y", 50}, {"width", 80}, {"height", 40}, {"rotation", 0}}},
                            {"bounds", {100, 50, 80, 40}}});
  CanvasPainter painter;
  auto paint = [&](bool moving) {
    return paintOnce(painter, view, v, moving, [&](const std::string& id) { return id == "p" ? &photo : nullptr; });
  };
  auto seen = [&](const QImage& image, QPointF bed) { return image.pixelColor(v.toScreen(bed).toPoint()); };
  QImage image = paint(false);
  EXPECT_EQ(painter.pictureScales(), 1);
  EXPECT_EQ(seen(image, {143, 73}), QColor(0x20, 0x40, 0xA0));
  EXPECT_EQ(seen(image, {97, 73}), QColor(Qt::white));
  EXPECT_EQ(seen(image, {143, 93}), QColor(Qt::white));
  view["selection"] = {"p"};  // drawn over the scene on every paint now, still from the copy
  paint(false);
  paint(false);
  EXPECT_EQ(painter.pictureScales(), 1);
  v.zoom(QPointF(400, 300), 1.5);
  paint(true);
  EXPECT_EQ(painter.pictureScales(), 1);  // moving: through the transform
  image = paint(false);
  EXPECT_EQ(painter.pictureScales(), 2);
  EXPECT_EQ(seen(image, {143, 73}), QColor(0x20, 0x40, 0xA0));
  EXPECT_EQ(seen(image, {183, 73}), QColor(Qt::white));
}

}  // namespace
