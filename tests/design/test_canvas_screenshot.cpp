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

class CanvasScreenshot : public DesignFixture {
 protected:
  // The canvas alone in a 1000 x 700 window, the bed fitted to it.
  DesignCanvas* showCanvas() {
    auto* canvas = new DesignCanvas(viewport, scope.get());
    scope->layout()->addWidget(canvas);
    scope->resize(1000, 700);
    scope->show();
    const Json& bed = (*state->view())["bed"];
    viewport.fit(QSizeF(bed["width"].get<double>(), bed["height"].get<double>()), QSizeF(canvas->size()));
    return canvas;
  }
  BedViewport viewport;
};

TEST_F(CanvasScreenshot, DesignOnTheBed) {
  DesignCanvas* canvas = showCanvas();
  const Json& bed = (*state->view())["bed"];
  const double W = bed["width"].get<double>(), H = bed["height"].get<double>();
  addRect(23, 23, 64, 44);
  addRect(103, 53, 44, 84);
  const std::string picked = addRect(173, 33, 84, 54);
  // A text too, where the engine's fonts allow; the rectangles are the test.
  (void)state->run("addText", Json{{"text", {{"string", "Orva"}, {"fontName", "Helvetica"}, {"size", 30}}}});
  if (!(*state->view())["selection"].empty() && (*state->view())["selection"][0] != picked)
    (void)state->run("select", Json{{"id", picked}});
  canvas->update();
  const QImage shot = canvas->grab().toImage();
  const QString keep = QString::fromLocal8Bit(std::getenv("ORVA_CANVAS_SHOT"));
  ASSERT_TRUE(shot.save(QString::fromStdString((folder / "canvas.png").string())));
  if (!keep.isEmpty()) shot.save(keep);

  auto at = [&](double x, double y) { return shot.pixelColor(viewport.toScreen({x, y}).toPoint()); };
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(0xE5, 0xE5, 0xEA));  // the canvas background
  EXPECT_EQ(at(W - 3, H - 3), QColor(Qt::white));              // the bed, off the grid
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

namespace {

// A picture far larger than any screen, and more than Qt decodes whole by
// default (9,000 pixels a side: 324 MB at four bytes a pixel, over Qt's
// 256 MB, and no larger, since making and reading it is the test's cost),
// is shown from a reduced copy, made once.
TEST_F(CanvasScreenshot, AVeryLargePictureIsDrawn) {
  const auto path = folder / "huge.png";
  {
    QImage huge(9000, 9000, QImage::Format_RGB888);
    huge.fill(QColor(0x20, 0x40, 0xA0));
    ASSERT_TRUE(huge.save(QString::fromStdString(path.string()), "PNG", 85));  // light compression: small and quick
  }
  ASSERT_FALSE(state->run("addImage", Json{{"data", "file:" + path.string()}, {"name", "huge"}}));
  const std::string id = shapes().back()["id"].get<std::string>();
  ASSERT_FALSE(state->run("select", Json{{"id", nullptr}}));  // no handles over it

  DesignCanvas* canvas = showCanvas();
  canvas->refresh();
  ASSERT_TRUE(waitFor([&] { return canvas->hasPicture(id); }, 60000)) << "the picture never arrived";
  EXPECT_EQ(canvas->pictureFetches(), 1);
  EXPECT_LE(std::max(canvas->pictureSize(id).width(), canvas->pictureSize(id).height()), DesignCanvas::kMaxPictureSide);

  canvas->update();
  const QImage picture = shot(canvas, "canvas-large-picture");
  const BedRect b = boundsOf(*shape(id));
  const QPoint middle = viewport.toScreen(QPointF((b.left + b.right) / 2, (b.top + b.bottom) / 2)).toPoint();
  const QColor seen = picture.pixelColor(middle);
  EXPECT_NEAR(seen.red(), 0x20, 8);
  EXPECT_NEAR(seen.green(), 0x40, 8);
  EXPECT_NEAR(seen.blue(), 0xA0, 8);
}

}  // namespace
