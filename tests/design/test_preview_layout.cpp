// The burn preview's side column at the default and the smallest window: the
// laser-position note's mark is painted, and a layer's short detail keeps to
// one line beside its name.
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include "design/burn_preview.h"
#include "design_fixture.h"
#include "elided_text.h"
#include "theme.h"

namespace {

struct WindowSize {
  int width, height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const char* const kLongName = "A very long layer name for the engraving of the lid";
const char* const kLongDetail = "80 % at 12000 mm/min, 3 passes, lowered 0.5 mm each, 0.08 mm lines";

class PreviewLayout : public DesignFixture, public ::testing::WithParamInterface<WindowSize> {
 protected:
  BurnPreview* open() {
    scope->resize(GetParam().width, GetParam().height);
    scope->show();
    const Json burn{{"name", "Design"},
                    {"text", ""},
                    {"bed", {400, 400}},
                    {"moves", Json::array()},
                    {"estimatedSeconds", 75},
                    {"startsAtLaserPosition", true},
                    {"layers",
                     {{{"name", "Cut"}, {"detail", "20 % at 1000 mm/min"}},
                      {{"name", kLongName}, {"detail", "20 % at 1000 mm/min"}},
                      {{"name", "Engrave"}, {"detail", kLongDetail}}}}};
    auto* page = new BurnPreview(
        burn, [] {}, scope.get());
    QCoreApplication::processEvents();
    return page;
  }
};

TEST_P(PreviewLayout, TheLaserPositionMarkIsPaintedNotWritten) {
  BurnPreview* page = open();
  shot(scope.get(), "preview-notes-" + GetParam().name());
  const QList<QLabel*> marks = page->findChildren<QLabel*>("noteMark");
  ASSERT_EQ(marks.size(), 1);
  QLabel* mark = marks.front();
  ASSERT_TRUE(mark->isVisible());
  // No character at all, so no font can show it as a missing-glyph box.
  EXPECT_TRUE(mark->text().isEmpty()) << mark->text().toStdString();
  const QPixmap drawn = mark->pixmap();
  ASSERT_FALSE(drawn.isNull());
  const QImage image = drawn.toImage();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 200 && std::abs(c.red() - OrvaColour::accent.red()) < 16 &&
          std::abs(c.green() - OrvaColour::accent.green()) < 16 && std::abs(c.blue() - OrvaColour::accent.blue()) < 16)
        ++inked;
    }
  EXPECT_GT(inked, image.width()) << "the ring and the cross are drawn in the accent colour";
  // Its text beside it, whole, in the window.
  const QRect markAt(mark->mapTo(scope.get(), QPoint(0, 0)), mark->size());
  EXPECT_TRUE(scope->rect().contains(markAt));
}

TEST_P(PreviewLayout, AShortLayerDetailKeepsToOneLineBesideItsName) {
  BurnPreview* page = open();
  shot(scope.get(), "preview-layers-" + GetParam().name());
  QWidget* card = page->findChild<QWidget*>("previewLayers");
  ASSERT_NE(card, nullptr);
  // The column keeps its width: nothing in it scrolls sideways.
  auto* column = qobject_cast<QScrollArea*>(card->parentWidget()->parentWidget()->parentWidget());
  ASSERT_NE(column, nullptr);
  EXPECT_LE(column->widget()->width(), column->viewport()->width());
  EXPECT_FALSE(column->horizontalScrollBar()->isVisible());
  const QList<QWidget*> rows = card->findChildren<QWidget*>("layerRow");
  ASSERT_EQ(rows.size(), 3);
  for (QWidget* row : rows) {
    auto* detail = row->findChild<QLabel*>("layerDetail");
    auto* name = row->findChild<ElidedText*>("layerName");
    ASSERT_TRUE(detail && name);
    SCOPED_TRACE(name->text().toStdString());
    const QFontMetrics metrics(detail->font());
    const bool longDetail = detail->text() == kLongDetail;
    if (!longDetail) {
      // One line, whole.
      EXPECT_LT(detail->height(), 2 * metrics.lineSpacing())
          << "the detail wraps: " << detail->height() << " points for lines of " << metrics.lineSpacing();
      EXPECT_GE(detail->width(), metrics.horizontalAdvance(detail->text()));
    } else {
      // Too long for one line: wrapped, all of it inside the row, the name whole.
      EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
      EXPECT_EQ(name->shownText(), name->text());
    }
    // The name beside it, whole or cut with an ellipsis, never under it.
    const QRect named(name->mapTo(row, QPoint(0, 0)), name->size());
    const QRect shown(detail->mapTo(row, QPoint(0, 0)), detail->size());
    EXPECT_FALSE(named.intersects(shown));
    EXPECT_TRUE(row->rect().contains(shown));
    EXPECT_TRUE(row->rect().contains(named));
    if (name->text() == kLongName) EXPECT_TRUE(name->shownText().endsWith(QString::fromUtf8("\u2026")));
    else EXPECT_EQ(name->shownText(), name->text());
    EXPECT_GE(name->shownText().size(), std::min<qsizetype>(name->text().size(), 3))
        << "the name keeps its first letters";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewLayout, ::testing::Values(WindowSize{1280, 720}, WindowSize{900, 560}),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
