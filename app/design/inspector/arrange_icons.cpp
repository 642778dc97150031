#include "design/inspector/arrange_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

#include "glyphs.h"

namespace {

// One align icon: a line where the shapes line up and two bars of different
// lengths against it (or across it, for a centre line); `across` for the
// left, centre and right ones.
void alignBars(QPainter& p, bool across, qreal edge) {
  if (across) p.drawLine(QPointF(edge, 3), QPointF(edge, 21));
  else p.drawLine(QPointF(3, edge), QPointF(21, edge));
  p.setBrush(p.pen().color());
  p.setPen(Qt::NoPen);
  for (auto [length, at] : {std::pair{13.0, 6.0}, std::pair{8.0, 13.5}}) {
    const qreal start = edge < 9 ? edge + 1.5 : edge > 15 ? edge - 1.5 - length : edge - length / 2;
    p.drawRoundedRect(across ? QRectF(start, at, length, 4.5) : QRectF(at, start, 4.5, length), 1.2, 1.2);
  }
}

void paint(QPainter& p, ArrangeIcon kind, const QColor& c) {
  QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case ArrangeIcon::group:
      p.drawRoundedRect(QRectF(3.5, 3.5, 11, 11), 2, 2);
      p.drawRoundedRect(QRectF(9.5, 9.5, 11, 11), 2, 2);
      break;
    case ArrangeIcon::ungroup:
      p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2.5, 2.5);
      p.drawLine(QPointF(12, 3.5), QPointF(12, 20.5));
      p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
      break;
    case ArrangeIcon::alignLeft:
      alignBars(p, true, 4);
      break;
    case ArrangeIcon::alignCentreX:
      alignBars(p, true, 12);
      break;
    case ArrangeIcon::alignRight:
      alignBars(p, true, 20);
      break;
    // The bed's top is the back edge: the icon shows it at the top as the
    // canvas does.
    case ArrangeIcon::alignTop:
      alignBars(p, false, 4);
      break;
    case ArrangeIcon::alignCentreY:
      alignBars(p, false, 12);
      break;
    case ArrangeIcon::alignBottom:
      alignBars(p, false, 20);
      break;
    case ArrangeIcon::spaceAcross:
      p.drawLine(QPointF(3, 4), QPointF(3, 20));
      p.drawLine(QPointF(21, 4), QPointF(21, 20));
      p.drawRoundedRect(QRectF(8.5, 7, 7, 10), 1.5, 1.5);
      break;
    case ArrangeIcon::spaceUp:
      p.drawLine(QPointF(4, 3), QPointF(20, 3));
      p.drawLine(QPointF(4, 21), QPointF(20, 21));
      p.drawRoundedRect(QRectF(7, 8.5, 10, 7), 1.5, 1.5);
      break;
    case ArrangeIcon::textOnPath: {
      QPainterPath curve;
      curve.moveTo(3, 19);
      curve.cubicTo(8, 9, 16, 9, 21, 19);
      p.drawPath(curve);
      p.drawPolyline(QPolygonF({{8.5, 12}, {12, 3.5}, {15.5, 12}}));
      p.drawLine(QPointF(9.8, 9), QPointF(14.2, 9));
      break;
    }
    case ArrangeIcon::combine:
      p.drawRoundedRect(QRectF(3.5, 9.5, 11, 11), 2, 2);
      p.drawPolyline(QPolygonF({{6.5, 9.5}, {6.5, 6.5}, {17.5, 6.5}, {17.5, 17.5}, {14.5, 17.5}}));
      p.drawPolyline(QPolygonF({{9.5, 6.5}, {9.5, 3.5}, {20.5, 3.5}, {20.5, 14.5}, {17.5, 14.5}}));
      break;
    case ArrangeIcon::centreOnBed:
      p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2, 2);
      p.drawLine(QPointF(12, 8), QPointF(12, 16));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case ArrangeIcon::array:
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) p.drawRoundedRect(QRectF(3.5 + col * 6.5, 3.5 + r * 6.5, 4, 4), 1, 1);
      break;
    case ArrangeIcon::offset:
      p.drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 1.5, 1.5);
      pen.setDashPattern({2.0, 1.6});
      p.setPen(pen);
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 4.5, 4.5);
      break;
  }
}

}  // namespace

QIcon arrangeIcon(ArrangeIcon kind, int size, const QColor& colour) {
  return paintedIcon(size, [kind, colour](QPainter& p) { paint(p, kind, colour); });
}
