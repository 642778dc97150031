// The painter's rules (colours, grid, anchor) and its caches, on plain views.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "design/canvas_painter.h"
#include "design_fixture.h"

namespace {

TEST(HexColour, Table) {
  struct Case {
    const char* text;
    QColor colour;
  } cases[] = {
      {"#ff0000", QColor(255, 0, 0)},   {"00ff00", QColor(0, 255, 0)}, {"#12345678", QColor(0x34, 0x56, 0x78)},
      {"", QColor(0x88, 0x88, 0x88)},   {"red", QColor(0x88, 0x88, 0x88)}, {"##0000ff", QColor(0, 0, 255)},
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
  } cases[] = {{"topLeft", {10, 70}},     {"top", {60, 70}},     {"bottomRight", {110, 20}},
               {"center", {60, 45}},      {"left", {10, 45}},    {"nonsense", {10, 70}}};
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

QImage paintOnce(CanvasPainter& painter, const Json& view, BedViewport v) {
  QImage image(QSize(800, 600), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  CanvasPainter::Scene scene;
  scene.view = std::make_shared<const Json>(view);
  scene.viewport = v;
  painter.paint(p, image.size(), 1, scene);
  return image;
}

TEST(CanvasPainterCache, DraggingTheSelectedShapeRebuildsOnlyItsPath) {
  designApp();
  CanvasPainter painter;
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  paintOnce(painter, squaresView(30, {"s0"}), v);
  EXPECT_EQ(painter.pathBuilds(), 30);
  EXPECT_EQ(painter.backgroundBuilds(), 1);
  for (int step = 1; step <= 5; ++step) paintOnce(painter, squaresView(30, {"s0"}, step * 2.0), v);
  EXPECT_EQ(painter.pathBuilds(), 35);       // the moved shape, once per move
  EXPECT_EQ(painter.backgroundBuilds(), 1);  // the rest of the scene stayed cached
  // A move of an unselected shape, a zoom or a new selection redraws the rest.
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_EQ(painter.backgroundBuilds(), 2);
  v.zoom(QPointF(100, 100), 1.5);
  paintOnce(painter, squaresView(30, {"s1"}, 10.0), v);
  EXPECT_EQ(painter.backgroundBuilds(), 3);
  EXPECT_EQ(painter.pathBuilds(), 35);  // paths are in bed millimetres: a zoom keeps them
}

TEST(CanvasPainterCache, CachedAndLivePaintingLookTheSame) {
  designApp();
  BedViewport v;
  v.fit(QSizeF(400, 300), QSizeF(800, 600));
  CanvasPainter warm;
  paintOnce(warm, squaresView(12, {"s3"}), v);
  const QImage cached = paintOnce(warm, squaresView(12, {"s3"}), v);
  CanvasPainter cold;
  const QImage fresh = paintOnce(cold, squaresView(12, {"s3"}), v);
  EXPECT_EQ(cached, fresh);
}

TEST(CanvasPainterLook, HiddenLayersDrawNothingAndFillLayersTintBetweenHoles) {
  designApp();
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
