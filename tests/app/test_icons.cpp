// The icons drawn from the SVG drawings among the resources: every kind of
// every icon family finds its drawing and draws it, in the colour asked for.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <functional>
#include <vector>

#include "design/design_menus.h"
#include "design/inspector/arrange_icons.h"
#include "glyphs.h"
#include "laser_icon.h"
#include "panel_style.h"
#include "qt_app.h"
#include "svg_icon.h"
#include "symbol_icon.h"

namespace {

// One icon of a family, drawn into a square of `size` points in the colour,
// at the pixels per point of the painter's image.
using Draw = std::function<void(QPainter&, int size, const QColor& colour)>;

struct Family {
  const char* name;
  int kinds;
  std::function<Draw(int kind)> draw;
  bool tinted = true;  // drawn in the colour asked for
  QSize box{24, 24};
};

Draw fromIcon(const std::function<QIcon(int size, const QColor& colour)>& make) {
  return [make](QPainter& p, int size, const QColor& colour) {
    const qreal scale = p.device()->devicePixelRatio();
    p.drawPixmap(0, 0, make(size, colour).pixmap(QSize(size, size), scale));
  };
}

std::vector<Family> families() {
  return {
      {"laser", static_cast<int>(LaserGlyph::cameraOff) + 1,
       [](int k) -> Draw {
         return
             [k](QPainter& p, int size, const QColor& c) { LaserIcon::paint(p, static_cast<LaserGlyph>(k), size, c); };
       }},
      {"laserIcon", static_cast<int>(LaserGlyph::cameraOff) + 1,
       [](int k) {
         return fromIcon([k](int s, const QColor& c) { return laserGlyphIcon(static_cast<LaserGlyph>(k), s, c); });
       }},
      {"inspector", static_cast<int>(inspector::Icon::bolt) + 1,
       [](int k) {
         return fromIcon(
             [k](int s, const QColor& c) { return inspector::icon(static_cast<inspector::Icon>(k), s, c); });
       }},
      {"arrange", static_cast<int>(ArrangeIcon::offset) + 1,
       [](int k) {
         return fromIcon([k](int s, const QColor& c) { return arrangeIcon(static_cast<ArrangeIcon>(k), s, c); });
       }},
      // The toolbar's glyphs are black; the buttons tint them.
      {"glyph", static_cast<int>(Glyph::bolt) + 1,
       [](int k) { return fromIcon([k](int s, const QColor&) { return glyphIcon(static_cast<Glyph>(k), s); }); },
       false},
      {"symbol", static_cast<int>(SymbolKind::checklistChecked) + 1,
       [](int k) -> Draw {
         return
             [k](QPainter& p, int size, const QColor& c) { SymbolIcon::paint(p, static_cast<SymbolKind>(k), size, c); };
       }},
      // The menu rows draw their icon in the text colour, beside an empty label.
      {"menu", static_cast<int>(MenuRow::sidebar) + 1,
       [](int k) -> Draw {
         return [k](QPainter& p, int, const QColor&) {
           MenuRow row(static_cast<MenuRow::Icon>(k), "", false, nullptr);
           row.resize(row.sizeHint());
           row.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
         };
       },
       false, QSize(60, 48)},
  };
}

QImage drawn(const Draw& draw, QSize box, int size, int scale, const QColor& colour) {
  QImage image(box * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p, size, colour);
  p.end();
  return image;
}

int inked(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

bool near(QRgb pixel, const QColor& colour) {
  return std::abs(qRed(pixel) - colour.red()) <= 2 && std::abs(qGreen(pixel) - colour.green()) <= 2 &&
         std::abs(qBlue(pixel) - colour.blue()) <= 2;
}

class Icons : public ::testing::Test {
 protected:
  void SetUp() override { testApp(); }
};

TEST_F(Icons, EveryKindOfEveryFamilyDrawsAtOneAndTwoPixelsPerPoint) {
  for (const Family& f : families())
    for (int k = 0; k < f.kinds; ++k)
      for (int scale : {1, 2}) {
        const QImage image = drawn(f.draw(k), f.box, 24, scale, Qt::black);
        // The smallest drawing, the ellipsis's three dots, covers a twelfth
        // of its square.
        EXPECT_GT(inked(image), 24 * 24 * scale * scale / 20) << f.name << " " << k << " at " << scale << "x";
      }
}

TEST_F(Icons, TheColourTintsTheDrawingAndChangesNothingElse) {
  const QColor red(0xE0, 0x20, 0x10), blue(0x10, 0x40, 0xF0);
  for (const Family& f : families()) {
    if (!f.tinted) continue;
    for (int k = 0; k < f.kinds; ++k) {
      const QImage inRed = drawn(f.draw(k), {24, 24}, 24, 2, red), inBlue = drawn(f.draw(k), {24, 24}, 24, 2, blue);
      int solid = 0, alphaDiffers = 0;
      for (int y = 0; y < inRed.height(); ++y)
        for (int x = 0; x < inRed.width(); ++x) {
          const QRgb r = inRed.pixel(x, y), b = inBlue.pixel(x, y);
          alphaDiffers += qAlpha(r) != qAlpha(b);
          // A solid pixel is the colour, or white where a drawing keeps a
          // white part of its own (a tick on a shield, a pencil on a disc);
          // where two strokes overlap it may be a step off by rounding.
          if (qAlpha(r) == 255 && near(r, red)) {
            ++solid;
            EXPECT_TRUE(near(b, blue)) << f.name << " " << k << " at " << x << "," << y;
          }
        }
      EXPECT_EQ(alphaDiffers, 0) << f.name << " " << k;
      EXPECT_GT(solid, 0) << f.name << " " << k;
    }
  }
}

TEST_F(Icons, AColoursAlphaFadesTheWholeDrawing) {
  QColor faded = Qt::black;
  faded.setAlphaF(0.3);
  const Draw stop = [](QPainter& p, int size, const QColor& c) { LaserIcon::paint(p, LaserGlyph::stop, size, c); };
  const QImage image = drawn(stop, {24, 24}, 24, 1, faded);
  // The middle of the filled square.
  EXPECT_NEAR(qAlpha(image.pixel(12, 12)), 0.3 * 255, 2);
}

TEST_F(Icons, EveryDrawingAmongTheResourcesIsSvgThatQtDraws) {
  int drawings = 0;
  for (QDirIterator it(":/icons", QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    if (!it.fileInfo().isFile()) continue;
    ++drawings;
    EXPECT_TRUE(path.endsWith(".svg")) << path.toStdString();
    QSvgRenderer renderer(path);
    EXPECT_TRUE(renderer.isValid()) << path.toStdString();
    EXPECT_FALSE(renderer.viewBoxF().isEmpty()) << path.toStdString();
  }
  // The families above and the wordmark.
  EXPECT_EQ(drawings, 19 + 12 + 15 + 5 + 4 + 16 + 1);
}

TEST_F(Icons, AnUnknownDrawingDrawsNothing) {
  const Draw unknown = [](QPainter& p, int size, const QColor& c) {
    paintSvgIcon(p, "laser/noSuchGlyph", QRectF(0, 0, size, size), c);
  };
  EXPECT_EQ(inked(drawn(unknown, {24, 24}, 24, 1, Qt::black)), 0);
}

}  // namespace
