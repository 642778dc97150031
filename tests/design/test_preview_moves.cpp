// The burn preview's move drawing while the engine's raster is on its way:
// drawn at once for a job of few moves, left to the raster for a job of so
// many that the raster comes first, and drawn after all when that raster
// fails.
#include <QFutureWatcher>
#include <QPromise>

#include "design/burn_preview.h"
#include "design_fixture.h"

namespace {

class PreviewMoves : public DesignFixture {
 protected:
  // A page of `count` short burning moves whose raster is held back until
  // `raster` is finished.
  BurnPreview* openPage(size_t count) {
    scope->show();
    PreparedBurn burn;
    burn.burn = Json{{"name", "n"}, {"bed", {400, 300}}, {"layers", Json::array()}};
    std::vector<BurnMoves::Record> records(count);
    for (size_t i = 0; i < count; ++i)
      records[i] = {int32_t(1000 + i % 300000), int32_t(1000 + (i / 300000) * 1000), 800, 1, 0};
    burn.moves = BurnMoves(std::move(records));
    BurnRasterOrder order;
    order.pixelsPerMM = BurnPreview::expectedPixelsPerMM(scope->size(), 400, 300, scope->devicePixelRatioF());
    order.travel = BurnPreview::travelShown(*state);
    raster.start();
    order.result = raster.future();
    burn.raster = std::move(order);
    return new BurnPreview(
        std::move(burn), [] {}, scope.get());
  }
  void TearDown() override {
    if (!raster.future().isFinished()) raster.finish();
    DesignFixture::TearDown();
  }
  // The workers the bed waits on: its raster, and a move drawing under way.
  static qsizetype workers(BurnBedView* bed) { return bed->findChildren<QFutureWatcherBase*>().size(); }

  QPromise<BurnRaster> raster;
};

TEST_F(PreviewMoves, FewMovesAreDrawnWhileTheRasterIsOnItsWay) {
  BurnPreview* page = openPage(1000);
  BurnBedView* bed = page->findChild<BurnBedView*>();
  bed->grab();                 // painted once
  EXPECT_EQ(workers(bed), 2);  // the raster and the drawing
  ASSERT_TRUE(waitFor([&] { return bed->movesDrawn(); }));
  EXPECT_FALSE(bed->raster().has_value());
  raster.finish();
  delete page;
}

TEST_F(PreviewMoves, ManyMovesWaitForTheRasterAndAreDrawnWhenItFails) {
  BurnPreview* page = openPage(kMovesOutrunFrom);
  BurnBedView* bed = page->findChild<BurnBedView*>();
  bed->grab();                   // painted once
  EXPECT_EQ(bed->renders(), 1);  // the held raster is the page's one render
  EXPECT_EQ(workers(bed), 1);    // the raster alone
  EXPECT_FALSE(bed->movesDrawn());
  raster.addResult(BurnRaster{});  // as when the engine cannot draw it
  raster.finish();
  ASSERT_TRUE(waitFor([&] { return bed->movesDrawn(); }, 60000));
  EXPECT_FALSE(bed->raster().has_value());
  delete page;
}

}  // namespace
