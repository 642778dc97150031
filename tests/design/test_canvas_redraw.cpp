// The canvas after zooms, pans and edits draws what a canvas made afresh at
// that view draws: no cached path, detail level or picture of the scene
// outlives the shape or the view it was made for. Real engine, real canvas.
#include <QWheelEvent>

#include <cmath>

#include "design/design_canvas.h"
#include "design_fixture.h"

namespace {

class CanvasRedraw : public DesignFixture {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    canvas = new DesignCanvas(viewport, scope.get());
    scope->layout()->addWidget(canvas);
    scope->resize(900, 600);
    scope->show();
    const Json& bed = (*state->view())["bed"];
    viewport.fit(QSizeF(bed["width"].get<double>(), bed["height"].get<double>()), QSizeF(canvas->size()));
  }

  // A closed 120-point wavy ring around (x, y) in mm: enough points for the
  // detail levels to thin it differently at different zooms.
  std::string addRing(double x, double y, double r) {
    const Json& bed = (*state->view())["bed"];
    const double H = bed["height"].get<double>(), W = bed["width"].get<double>();
    std::string points;
    for (int k = 0; k < 120; ++k) {
      const double a = 2 * M_PI * k / 120, rk = r * (1 + 0.15 * std::sin(5 * a));
      points += std::to_string(x + rk * std::cos(a)) + "," + std::to_string(H - y + rk * std::sin(a)) + " ";
    }
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(W) + "mm' height='" +
                            std::to_string(H) + "mm' viewBox='0 0 " + std::to_string(W) + " " + std::to_string(H) +
                            "'><polygon points='" + points + "' fill='none' stroke='black'/></svg>";
    const auto path = write("ring" + std::to_string(++imports) + ".svg", svg);
    const auto refused =
        state->run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + path.string()}, {"name", "ring"}});
    EXPECT_FALSE(refused) << refused.value_or("");
    return shapes().back()["id"].get<std::string>();
  }

  QImage drawn() { return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // What a canvas made now, of the same size and at the same view, draws.
  QImage fresh() {
    BedViewport same = viewport;
    auto* other = new DesignCanvas(same, scope.get());
    other->resize(canvas->size());
    const QImage image = other->grab().toImage().convertToFormat(QImage::Format_RGB32);
    delete other;
    return image;
  }

  void wheel(int notches) {
    for (int i = 0; i < std::abs(notches); ++i) {
      QWheelEvent event(QPointF(300, 250), canvas->mapToGlobal(QPointF(300, 250)), QPoint(),
                        QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(canvas, &event);
      canvas->grab();  // each step painted, as the screen would
    }
    canvas->settle();
  }

  void place(const std::string& id, double x, double y, double w, double h) {
    Json p = placementOf(*shape(id));
    p["x"] = x;
    p["y"] = y;
    p["width"] = w;
    p["height"] = h;
    Json placements = Json::object();
    placements[id] = p;
    const auto refused = state->run("setPlacements", Json{{"placements", placements}});
    ASSERT_FALSE(refused) << refused.value_or("");
  }

  BedViewport viewport;
  DesignCanvas* canvas = nullptr;
};

// How many pixels differ by more than antialiasing's shading of an edge.
int pixelsApart(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int apart = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d =
          std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      if (d > 24) ++apart;
    }
  return apart;
}

TEST_F(CanvasRedraw, AfterEachZoomAndPanTheCanvasDrawsWhatAFreshOneDraws) {
  addRect(30, 30, 60, 40);
  addRing(160, 120, 25);
  const std::string picked = addRect(200, 40, 40, 30);
  ASSERT_FALSE(state->run("select", Json{{"id", picked}}));  // its lines drawn live, over the scene's picture
  canvas->grab();
  struct Step {
    const char* what;
    int notches;
    QPointF pan;
  } steps[] = {{"three notches in", 3, {}},
               {"two more in, past a power of two", 2, {}},
               {"a pan", 0, {-140, 60}},
               {"seven out", -7, {}},
               {"one in and a pan", 1, {35, -20}}};
  for (const Step& step : steps) {
    wheel(step.notches);
    if (!step.pan.isNull()) viewport.offset += step.pan;
    const QImage after = drawn();
    EXPECT_EQ(pixelsApart(after, fresh()), 0) << step.what;
  }
}

TEST_F(CanvasRedraw, AMovedResizedOrUndoneShapeIsDrawnWhereItNowIs) {
  const std::string ring = addRing(120, 100, 20);
  addRect(220, 60, 40, 30);
  ASSERT_FALSE(state->run("select", Json{{"id", nullptr}}));
  const QImage before = drawn();
  const Json start = placementOf(*shape(ring));
  const double x = start["x"].get<double>(), y = start["y"].get<double>();
  const double w = start["width"].get<double>(), h = start["height"].get<double>();
  // Where the ring's left edge was: a line there before, the bed after.
  const QPoint oldEdge = viewport.toScreen(QPointF(boundsOf(*shape(ring)).left + 0.3, 100)).toPoint();
  auto darkNear = [](const QImage& image, QPoint at) {
    for (int dx = -3; dx <= 3; ++dx)
      if (qRed(image.pixel(at + QPoint(dx, 0))) < 200) return true;
    return false;
  };
  ASSERT_TRUE(darkNear(before, oldEdge));

  place(ring, x + 60, y + 30, w, h);
  QImage now = drawn();
  EXPECT_EQ(pixelsApart(now, fresh()), 0) << "moved";
  EXPECT_FALSE(darkNear(now, oldEdge)) << "moved";

  place(ring, x + 60, y + 30, w * 1.7, h * 0.6);
  now = drawn();
  EXPECT_EQ(pixelsApart(now, fresh()), 0) << "resized";

  // The same move live, as a drag sends it, with the ring picked.
  ASSERT_FALSE(state->run("select", Json{{"id", ring}}));
  state->beginStep();
  Json live = placementOf(*shape(ring));
  live["x"] = x - 40;
  Json placements = Json::object();
  placements[ring] = live;
  ASSERT_FALSE(state->run("setPlacements", Json{{"live", true}, {"placements", placements}}));
  now = drawn();
  EXPECT_EQ(pixelsApart(now, fresh()), 0) << "dragged";
  state->endStep();

  for (int i = 0; i < 8 && placementOf(*shape(ring)) != start; ++i) ASSERT_FALSE(state->run("undo"));
  ASSERT_EQ(placementOf(*shape(ring)), start);
  ASSERT_FALSE(state->run("select", Json{{"id", nullptr}}));
  now = drawn();
  EXPECT_EQ(pixelsApart(now, fresh()), 0) << "undone";
  EXPECT_EQ(pixelsApart(now, before), 0) << "undone";
}

// A pick, a let-go or an edit of one shape redraws only the pixels that
// shape covers in the cached picture of the rest: what stays must be exactly
// what a fresh canvas draws, where shapes overlap, where one straddles the
// canvas's edge, after a layer's colour changes and after an undo.
TEST_F(CanvasRedraw, APickOrAnEditRedrawsItsShapeAsAFreshCanvasDrawsIt) {
  const std::string under = addRing(120, 100, 20);
  const std::string over = addRing(138, 108, 20);  // across the first
  const std::string edge = addRect(20, 60, 40, 30);
  ASSERT_FALSE(state->run("select", Json{{"id", nullptr}}));
  // The rectangle straddles the canvas's left edge.
  const BedRect b = boundsOf(*shape(edge));
  viewport.offset.rx() -= viewport.toScreen(QPointF((b.left + b.right) / 2, 0)).x();
  ASSERT_LT(viewport.toScreen(QPointF(b.left, 0)).x(), 0);
  ASSERT_GT(viewport.toScreen(QPointF(boundsOf(*shape(under)).left, 0)).x(), 0);  // the rings are on it
  canvas->grab();
  const int partialBefore = canvas->painter().partialBuilds();

  // The placement edits, worked out from where the shapes start.
  auto moved = [&](const std::string& id, double dx, double dy, double dw) {
    Json p = placementOf(*shape(id));
    p["x"] = p["x"].get<double>() + dx;
    p["y"] = p["y"].get<double>() + dy;
    p["width"] = p["width"].get<double>() + dw;
    Json placements = Json::object();
    placements[id] = p;
    return Json{{"placements", placements}};
  };
  const Json layer = (*state->view())["layers"][0]["id"];
  const struct Step {
    const char* what;
    const char* command;
    Json args;
  } steps[] = {
      {"the lower ring picked", "select", {{"id", under}}},
      {"the upper ring picked instead", "select", {{"id", over}}},
      {"the straddling rectangle picked", "select", {{"id", edge}}},
      {"nothing picked", "select", {{"id", nullptr}}},
      {"the lower ring moved, unpicked", "setPlacements", moved(under, 9, -4, 0)},
      {"the rectangle widened past the edge", "setPlacements", moved(edge, -15, 0, 30)},
      {"the layer's colour changed", "updateLayer", {{"id", layer}, {"patch", {{"colorHex", "#d02090"}}}}},
      {"undone", "undo", Json::object()},
      {"undone again", "undo", Json::object()},
  };
  for (const Step& step : steps) {
    ASSERT_FALSE(state->run(step.command, step.args)) << step.what;
    EXPECT_EQ(drawn(), fresh()) << step.what;
  }
  EXPECT_GE(canvas->painter().partialBuilds(), partialBefore + 5);  // the picks and the edits were drawn in place
}

}  // namespace
