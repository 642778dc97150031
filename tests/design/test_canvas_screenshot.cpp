// The canvas with a design on it, rendered offscreen to a PNG and checked at
// the places the look is defined: background, bed, grid, shape lines in their
// layer's colour, the selection's handles. ORVA_CANVAS_SHOT=path keeps a copy.
#include <QImage>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "design/design_canvas.h"
#include "design_fixture.h"

namespace {

class CanvasScreenshot : public DesignFixture {};

TEST_F(CanvasScreenshot, DesignOnTheBed) {
  BedViewport viewport;
  auto* canvas = new DesignCanvas(viewport, scope.get());
  scope->layout()->addWidget(canvas);
  scope->resize(1000, 700);
  scope->show();
  const Json& bed = (*state->view())["bed"];
  const double W = bed["width"].get<double>(), H = bed["height"].get<double>();
  viewport.fit(QSizeF(W, H), QSizeF(canvas->size()));
  addRect(23, 23, 64, 44);
  addRect(103, 53, 44, 84);
  const std::string picked = addRect(173, 33, 84, 54);
  // A text too, where the engine's fonts allow; the rectangles are the test.
  (void)state->run("addText", Json{{"spec", {{"string", "Orva"}, {"fontName", "Helvetica"}, {"size", 30}}}});
  if (!(*state->view())["selection"].empty() && (*state->view())["selection"][0] != picked)
    (void)state->run("select", Json{{"id", picked}});
  canvas->update();
  const QImage shot = canvas->grab().toImage();
  const QString keep = QString::fromLocal8Bit(std::getenv("ORVA_CANVAS_SHOT"));
  ASSERT_TRUE(shot.save(QString::fromStdString((folder / "canvas.png").string())));
  if (!keep.isEmpty()) shot.save(keep);

  auto at = [&](double x, double y) { return shot.pixelColor(viewport.toScreen({x, y}).toPoint()); };
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(0xE5, 0xE5, 0xEA));  // the canvas background
  EXPECT_EQ(at(W - 3, H - 3), QColor(Qt::white));             // the bed, off the grid
  // A major grid line: the darkest pixel across it is a grey.
  const QPoint line = viewport.toScreen({W - 3, std::floor(H / 50) * 50 - 50}).toPoint();
  QColor grid = Qt::white;
  for (int dy = -2; dy <= 2; ++dy) {
    const QColor c = shot.pixelColor(line + QPoint(0, dy));
    if (c.red() < grid.red()) grid = c;
  }
  EXPECT_LT(grid.red(), 245);
  EXPECT_NEAR(grid.red(), grid.green(), 2);
  // The first rectangle's left edge in its layer's colour (not white, not grey grid).
  const QColor edge = at(23, 23 + 22);
  EXPECT_NE(edge, QColor(Qt::white));
  // The selected rectangle carries a white handle face with an orange ring.
  const Json& selection = (*state->view())["selection"];
  ASSERT_EQ(selection.size(), 1u);
  const Json* s = shape(selection[0]);
  ASSERT_TRUE(s);
  const QPointF corner = viewport.toScreen(cornersOf(*s)[2]);
  EXPECT_EQ(shot.pixelColor(corner.toPoint()), QColor(Qt::white));
  const QColor ring = shot.pixelColor((corner + QPointF(7, 0)).toPoint());
  EXPECT_GT(ring.red(), 200);
  EXPECT_LT(ring.blue(), 150);
}

}  // namespace
