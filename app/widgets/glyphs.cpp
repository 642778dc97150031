#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap px(size * scale, size * scale);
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

QIcon glyphIcon(Glyph glyph, int size) {
  return paintedIcon(size, [glyph](QPainter& p) {
    QPen pen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
      case Glyph::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
      case Glyph::ellipsis:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (qreal x : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
        break;
      case Glyph::undo:
      case Glyph::redo: {
        if (glyph == Glyph::redo) {
          p.translate(24, 0);
          p.scale(-1, 1);
        }
        QPainterPath path;
        path.moveTo(9, 14);
        path.lineTo(4.5, 9.5);
        path.lineTo(9, 5);
        p.drawPath(path);
        QPainterPath arc;
        arc.moveTo(4.5, 9.5);
        arc.lineTo(14, 9.5);
        arc.cubicTo(17.6, 9.5, 20, 12, 20, 14.75);
        arc.cubicTo(20, 17.5, 17.6, 20, 14, 20);
        arc.lineTo(10, 20);
        p.drawPath(arc);
        break;
      }
      case Glyph::bolt:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({{13.5, 2}, {4.5, 13.5}, {11, 13.5}, {10, 22}, {19.5, 10}, {13, 10}}));
        break;
    }
  });
}
