/*
 * Paints the camera tools' icons with strokes and dots laid out in a 24-unit square. Two kinds are
 * handed to the shared laser glyphs before any painting here starts; the rest share one
 * round-capped pen, which a case may change for itself.
 */
#include "design/camera_icons.h"

#include <QPainter>
#include <QPolygonF>

#include "glyphs.h"
#include "laser_icon.h"

namespace {
// Draws an L at each corner of a square lying `in` units inside the icon. dx and dy point towards
// the middle: with in 3 and arm 5 the top left L runs (8, 3), (3, 3), (3, 8).
void corners(QPainter& p, double in, double arm, bool outward) {
  const double lo = in, hi = 24 - in;
  for (auto [x, dx] : {std::pair{lo, 1.0}, std::pair{hi, -1.0}})
    for (auto [y, dy] : {std::pair{lo, 1.0}, std::pair{hi, -1.0}}) {
      const double s = outward ? -1 : 1;
      p.drawPolyline(QPolygonF({{x + dx * arm * s, y}, {x, y}, {x, y + dy * arm * s}}));
    }
}
}  // namespace

QIcon cameraIcon(CameraIcon kind, int size, const QColor& colour) {
  if (kind == CameraIcon::crosshair) return laserGlyphIcon(LaserGlyph::scope, size, colour);
  if (kind == CameraIcon::clear) return laserGlyphIcon(LaserGlyph::clear, size, colour);
  return paintedIcon(size, [kind, colour](QPainter& p) {
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
      case CameraIcon::viewfinder:
        corners(p, 3, 5, false);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        break;
      case CameraIcon::dashedFrame: {
        QPen dashed = p.pen();
        // Qt counts dashes in pen widths: 2.2 at width 1.8 is about 4 units, and the round caps
        // lengthen each dash into the gap.
        dashed.setDashPattern({2.2, 2.2});
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 2, 2);
        break;
      }
      case CameraIcon::fullScreen:
        corners(p, 4, 5, false);
        p.drawLine(QPointF(4, 4), QPointF(9, 9));
        p.drawLine(QPointF(20, 20), QPointF(15, 15));
        break;
      case CameraIcon::dotGrid:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        // The centres fall at 5, 12 and 19, so the grid sits evenly about the middle.
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) p.drawEllipse(QPointF(5 + i * 7, 5 + j * 7), 1.7, 1.7);
        break;
      // Both kinds have returned above; they stand here so that the switch names each value.
      case CameraIcon::crosshair:
      case CameraIcon::clear:
        break;
    }
  });
}
