// Send to Laser: the burn preparation, the preview and the send, against the
// real engine.
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include "child.h"
#include "design/burn_preview.h"
#include "design/design_controller.h"
#include "design/design_screen.h"
#include "design_fixture.h"
#include "pill_button.h"

namespace {

TEST(Duration, Table) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0\u00A0s"},
               {42.4, "42\u00A0s"},
               {59.5, "1\u00A0min 0\u00A0s"},
               {754, "12\u00A0min 34\u00A0s"},
               {3599.4, "59\u00A0min 59\u00A0s"},
               {3600, "1\u00A0h 0\u00A0min"},
               {7199, "1\u00A0h 59\u00A0min"},
               {-5, "-5\u00A0s"}};
  for (const auto& c : cases) EXPECT_EQ(duration(c.seconds), c.text) << c.seconds;
}

TEST(Moves, LeftoverNumbersAreDropped) {
  EXPECT_EQ(packMoves(Json::array({1, 2, 0.5, 1, 9, 9})), (std::vector<double>{1, 2, 0.5, 1}));
  EXPECT_TRUE(packMoves(Json::array()).empty());
  EXPECT_TRUE(packMoves(Json()).empty());
}

TEST(Moves, TravelIsDrawnOnlyWhenAskedAndUnpoweredBurnsNever) {
  testApp();
  auto draw = [](const std::vector<double>& moves, bool travel) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintMoves(p, BurnMoves(moves), 100, 100, QSizeF(100, 100), travel);
    p.end();
    int painted = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
  };
  const std::vector<double> travel{50, 50, 0, 0};
  const std::vector<double> unpowered{50, 50, 0, 1};
  const std::vector<double> burning{50, 50, 0.5, 0};
  EXPECT_EQ(draw(travel, false), 0);
  EXPECT_GT(draw(travel, true), 0);
  EXPECT_EQ(draw(unpowered, true), 0);
  EXPECT_GT(draw(burning, false), 0);  // a travel move with power burns
}

TEST(RasterSize, FourPerPixelButBounded) {
  EXPECT_DOUBLE_EQ(BurnBedView::pixelsPerMM(QSizeF(400, 300), 400, 300, 1), 4);
  const double big = BurnBedView::pixelsPerMM(QSizeF(2000, 2000), 400, 400, 2);
  EXPECT_LE(big * 400 * big * 400, kMaxRasterPixels * 1.0001);
}

class SendToLaser : public DesignScreenFixture {
 protected:
  BurnPreview* preview() { return scope->findChild<BurnPreview*>(); }
  QMessageBox* problem() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "problemDialog" && w->isVisible()) return static_cast<QMessageBox*>(w);
    return nullptr;
  }
};

TEST_F(SendToLaser, RefusedBurnShowsTheEnginesTextAndFreesTheButton) {
  // An empty design burns nothing: the engine says so. Its short reply can
  // be read before the screen waits for it, so the busy state is taken as
  // the busy box is painted, before the engine works, not after the press.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
  QWidget* box = child<QWidget>(screen, "busyBox");
  struct WhilePainted : QObject {
    DesignScreen* screen;
    PillButton* send;
    bool painted = false, busy = false, shown = false, dimmed = false;
    WhilePainted(DesignScreen* s, PillButton* b) : screen(s), send(b) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint && !painted) {
        painted = true;
        busy = screen->busy();
        shown = static_cast<QWidget*>(o)->isVisible();
        dimmed = send->drawnOpacity() < 1;
      }
      return false;
    }
  } seen(screen, child<PillButton>(screen, "sendButton"));
  box->installEventFilter(&seen);
  screen->prepareBurn();
  box->removeEventFilter(&seen);
  ASSERT_TRUE(seen.painted);
  EXPECT_TRUE(seen.busy);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.dimmed);
  ASSERT_TRUE(waitFor([&] { return problem() != nullptr; }));
  EXPECT_FALSE(problem()->informativeText().isEmpty());
  EXPECT_FALSE(screen->busy());
  EXPECT_FALSE(child<QWidget>(screen, "busyBox")->isVisible());
  EXPECT_EQ(preview(), nullptr);
  EXPECT_FALSE(state->pendingJob());
  EXPECT_EQ(state->tab(), AppTab::design);
}

// The engine blocks the screen while it prepares the burn: the busy box is
// painted before that, within the press itself, not by an update that would
// wait for the engine; so is the canvas, which a sheet closed just before
// (the material test's) leaves to be painted again.
TEST_F(SendToLaser, TheBusyBoxIsPaintedBeforeTheEngineWorks) {
  addRect(20, 20, 40, 30);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
  QWidget* box = child<QWidget>(screen, "busyBox");
  QWidget* canvas = child<QWidget>(screen, "canvas");
  // A sheet over the canvas that closes just before the burn is asked for,
  // as the material test's does.
  auto* sheet = new QWidget(canvas->parentWidget());
  sheet->setAutoFillBackground(true);
  sheet->setGeometry(canvas->geometry().adjusted(20, 20, -20, -20));
  sheet->show();
  scope->repaint();
  QCoreApplication::processEvents();
  const QRect under = sheet->geometry().translated(-canvas->pos());
  delete sheet;
  struct Painted : QObject {
    QRegion region;
    bool shown = false;  // the widget was showing when it was painted
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        region += static_cast<QPaintEvent*>(e)->region();
        shown = shown || static_cast<QWidget*>(o)->isVisible();
      }
      return false;
    }
  } onBox, onCanvas;
  box->installEventFilter(&onBox);
  canvas->installEventFilter(&onCanvas);
  // No event is handled from here to the checks. A small design's reply can
  // be read before the screen waits for it, and then the whole burn is done
  // and the box hidden again by the time this returns: what it showed is
  // taken as it was painted.
  screen->prepareBurn();
  EXPECT_FALSE(onBox.region.isEmpty());
  EXPECT_TRUE(onBox.shown);
  EXPECT_EQ(QRegion(under).subtracted(onCanvas.region), QRegion()) << "the canvas under the closed sheet";
  box->removeEventFilter(&onBox);
  canvas->removeEventFilter(&onCanvas);
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr || problem() != nullptr; }));
  EXPECT_EQ(problem(), nullptr);
  EXPECT_FALSE(box->isVisible());
}

TEST_F(SendToLaser, DesignGoesToTheLaserTabAsThePendingJob) {
  addRect(20, 20, 40, 30);
  screen->prepareBurn();
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr || problem() != nullptr; }));
  ASSERT_EQ(problem(), nullptr) << problem()->text().toStdString();
  BurnPreview* page = preview();
  EXPECT_EQ(page->burn()["name"], "Design");
  EXPECT_EQ(page->geometry(), scope->rect());
  // The first layout renders the raster once; the move drawing shows until then.
  ASSERT_TRUE(waitFor([&] { return child<BurnBedView>(page, "previewBed")->raster().has_value(); }));
  EXPECT_EQ(child<BurnBedView>(page, "previewBed")->renders(), 1);
  page->send();
  ASSERT_TRUE(state->pendingJob());
  EXPECT_EQ(state->pendingJob()->name, "Design");
  EXPECT_FALSE(state->pendingJob()->lines.empty());
  EXPECT_EQ(state->tab(), AppTab::laser);
  EXPECT_TRUE(waitFor([&] { return preview() == nullptr; }));
}

TEST_F(SendToLaser, MaterialTestIsSentWithoutMarkingTheDesign) {
  const Json test{{"mode", "fill"},   {"powerMin", 20},  {"powerMax", 80},   {"powerSteps", 2},   {"speedMin", 1000},
                  {"speedMax", 3000}, {"speedSteps", 2}, {"cellSize", 6},    {"gap", 2},          {"interval", 0.2},
                  {"passes", 1},      {"labels", false}, {"labelPower", 20}, {"labelSpeed", 1500}};
  const auto before = state->view();
  screen->prepareBurn(test);
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr || problem() != nullptr; }));
  ASSERT_EQ(problem(), nullptr) << problem()->text().toStdString();
  EXPECT_NE(preview()->burn()["name"], "Design");
  EXPECT_EQ(preview()->burn()["layers"].size(), 4u);
  preview()->send();
  ASSERT_TRUE(state->pendingJob());
  EXPECT_NE(state->pendingJob()->name, "Design");
  EXPECT_EQ(state->tab(), AppTab::laser);
  EXPECT_EQ(state->view(), before);  // no "sentToLaser": the design's view is the same object
}

TEST_F(SendToLaser, CancelLeavesJobTabAndDesign) {
  addRect(20, 20, 40, 30);
  const auto before = state->view();
  screen->prepareBurn();
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr; }));
  preview()->cancel();
  EXPECT_TRUE(waitFor([&] { return preview() == nullptr; }));
  EXPECT_FALSE(state->pendingJob());
  EXPECT_EQ(state->tab(), AppTab::design);
  EXPECT_EQ(state->view(), before);
}

TEST_F(SendToLaser, JobRefusedAtSendTimeIsShownAndKept) {
  // G-code the job reader refuses: the preview stays with the reason.
  const Json burn{{"name", "Design"},      {"text", ""},
                  {"bed", {400, 400}},     {"moves", Json::array()},
                  {"estimatedSeconds", 0}, {"layers", Json::array()}};
  auto* page = new BurnPreview(
      burn, [this, burn] { screen->sendBurn(burn); }, scope.get());
  page->send();
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(child<QLabel>(page, "previewFailure")->isVisible());
  EXPECT_FALSE(child<QLabel>(page, "previewFailure")->text().isEmpty());
  EXPECT_FALSE(state->pendingJob());
  EXPECT_EQ(state->tab(), AppTab::design);
}

TEST_F(SendToLaser, TravelSwitchRendersOncePerChangeAndIsRemembered) {
  addRect(20, 20, 40, 30);
  addRect(120, 120, 10, 10);
  screen->prepareBurn();
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr; }));
  BurnBedView* bed = child<BurnBedView>(preview(), "previewBed");
  ASSERT_TRUE(waitFor([&] { return bed->raster().has_value(); }));
  preview()->resize(preview()->size() + QSize(-100, -50));  // a resize renders nothing new
  QCoreApplication::processEvents();
  EXPECT_EQ(bed->renders(), 1);
  state->prefs().set("preview.travel", true);
  preview()->refresh();
  EXPECT_EQ(bed->renders(), 2);
  EXPECT_EQ(bed->renderedTravel(), std::optional<bool>(true));
  preview()->refresh();
  EXPECT_EQ(bed->renders(), 2);
}

}  // namespace

namespace {

// The darkest pixel of a short run of the row across the column at `x`.
int darkestAround(const QImage& shot, double x, int y) {
  int darkest = 255;
  for (int i = static_cast<int>(x) - 2; i <= static_cast<int>(x) + 2; ++i)
    if (i >= 0 && i < shot.width()) darkest = std::min(darkest, qGray(shot.pixel(i, y)));
  return darkest;
}

}  // namespace

TEST_F(SendToLaser, ThinBurnLinesStayVisibleAtEveryZoomOfThePreview) {
  // The raster has several pixels per screen pixel: drawn straight, smooth
  // sampling skips one-pixel lines, so the rectangle's upright sides vanished.
  // Sides at assorted fractions of a raster pixel, so some fall between samples.
  std::vector<double> sides;
  for (int k = 0; k < 5; ++k) {
    const double x = 40 + k * 61.37;
    addRect(x, 100, 23.71, 100);
    sides.push_back(x);
    sides.push_back(x + 23.71);
  }
  screen->prepareBurn();
  ASSERT_TRUE(waitFor([&] { return preview() != nullptr || problem() != nullptr; }));
  ASSERT_EQ(problem(), nullptr) << problem()->text().toStdString();
  BurnBedView* bed = child<BurnBedView>(preview(), "previewBed");
  ASSERT_TRUE(waitFor([&] { return bed->raster().has_value() && !bed->rasterLevels().empty(); }));
  ASSERT_GT(bed->raster()->width(), 2 * bed->bedBox().width());  // the case that goes wrong

  const QImage shot = bed->grab().toImage();
  const QRectF box = bed->bedBox();
  const double W = (*state->view())["bed"]["width"].get<double>();
  const double H = (*state->view())["bed"]["height"].get<double>();
  auto sx = [&](double x) { return box.left() + x / W * box.width(); };
  const int row = static_cast<int>(box.bottom() - 150 / H * box.height());
  const int plain = qGray(shot.pixel(static_cast<int>(sx(40 + 11)), row));  // inside, nothing burnt
  for (double side : sides) {
    SCOPED_TRACE(side);
    EXPECT_LT(darkestAround(shot, sx(side), row), plain - 10);  // faint when thin, never gone
  }
}
