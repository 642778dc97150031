/*
 * Makes icons that carry a single and a double resolution pixmap from a painting callback, and
 * finds a glyph's drawing by its enum value.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPixmap>

#include <iterator>

#include "svg_icon.h"

QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap px(size * scale, size * scale);
    // Makes the painter work in points, so at size 48 both passes scale the grid by 2.
    px.setDevicePixelRatio(scale);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    paint(p);
    p.end();
    icon.addPixmap(px);
  }
  return icon;
}

namespace {
// Each glyph's drawing among the resources (on a 24-unit grid), in the order
// of Glyph.
constexpr const char* kDrawings[] = {"plus", "ellipsis", "undo", "redo", "bolt"};
// A glyph added after bolt must take its place in this check.
static_assert(std::size(kDrawings) == static_cast<size_t>(Glyph::bolt) + 1);
}  // namespace

QIcon glyphIcon(Glyph glyph, int size) {
  return svgIcon(QString("glyph/") + kDrawings[static_cast<size_t>(glyph)], size, Qt::black);
}
