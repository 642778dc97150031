#include "laser_icon.h"

#include "glyphs.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

LaserIcon::LaserIcon(LaserGlyph glyph, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), colour_(colour) {
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
}

void LaserIcon::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

QSize LaserIcon::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void LaserIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, glyph_, size_, colour_);
}

void LaserIcon::paint(QPainter& p, LaserGlyph glyph, double s, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 24-unit grid, scaled to the size.
  p.scale(s / 24.0, s / 24.0);
  QPen line(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  switch (glyph) {
    case LaserGlyph::flame: {
      QPainterPath f;
      f.moveTo(12, 1.5);
      f.cubicTo(13, 6, 19.5, 9, 19.5, 15);
      f.cubicTo(19.5, 19.5, 16, 22.5, 12, 22.5);
      f.cubicTo(8, 22.5, 4.5, 19.5, 4.5, 15.5);
      f.cubicTo(4.5, 12, 6.5, 10, 8, 8.5);
      f.cubicTo(8, 11, 9, 12.5, 10.5, 13);
      f.cubicTo(10, 9, 11, 5, 12, 1.5);
      p.drawPath(f);
      break;
    }
    case LaserGlyph::document: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      QPainterPath d;
      d.moveTo(5, 2.5);
      d.lineTo(14, 2.5);
      d.lineTo(19, 7.5);
      d.lineTo(19, 21.5);
      d.lineTo(5, 21.5);
      d.closeSubpath();
      p.drawPath(d);
      p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
      p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
      p.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
      break;
    }
    case LaserGlyph::scope: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
      p.drawLine(QPointF(12, 1.5), QPointF(12, 7));
      p.drawLine(QPointF(12, 17), QPointF(12, 22.5));
      p.drawLine(QPointF(1.5, 12), QPointF(7, 12));
      p.drawLine(QPointF(17, 12), QPointF(22.5, 12));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(12, 12), 1.6, 1.6);
      break;
    }
    case LaserGlyph::warning: {
      QPainterPath t;
      t.moveTo(12, 2);
      t.lineTo(23, 21.5);
      t.lineTo(1, 21.5);
      t.closeSubpath();
      // The exclamation mark is cut out of the triangle.
      t.addRoundedRect(QRectF(11, 8.5, 2, 7.5), 1, 1);
      t.addEllipse(QPointF(12, 18.5), 1.25, 1.25);
      t.setFillRule(Qt::OddEvenFill);
      p.drawPath(t);
      break;
    }
    case LaserGlyph::octagon: {
      QPolygonF o;
      for (int i = 0; i < 8; ++i) {
        const double a = (22.5 + 45 * i) * M_PI / 180;
        o << QPointF(12 + 11 * std::cos(a), 12 + 11 * std::sin(a));
      }
      QPainterPath shape;
      shape.addPolygon(o);
      shape.closeSubpath();
      shape.addRoundedRect(QRectF(11, 5.5, 2, 8.5), 1, 1);
      shape.addEllipse(QPointF(12, 17.5), 1.3, 1.3);
      shape.setFillRule(Qt::OddEvenFill);
      p.drawPath(shape);
      break;
    }
    case LaserGlyph::wifiAlert: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      for (double r : {4.5, 9.0, 13.5}) p.drawArc(QRectF(10 - r, 18 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(10, 18), 1.6, 1.6);
      p.drawRoundedRect(QRectF(20, 6, 2.2, 9), 1.1, 1.1);
      p.drawEllipse(QPointF(21.1, 18.5), 1.3, 1.3);
      break;
    }
    case LaserGlyph::play:
      p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(21, 12), QPointF(6, 21)}));
      break;
    case LaserGlyph::pause:
      p.drawRoundedRect(QRectF(5.5, 3.5, 4.5, 17), 1, 1);
      p.drawRoundedRect(QRectF(14, 3.5, 4.5, 17), 1, 1);
      break;
    case LaserGlyph::stop:
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
      break;
    case LaserGlyph::bolt:
      p.drawPolygon(QPolygonF({QPointF(14, 1.5), QPointF(4.5, 13.5), QPointF(11, 13.5), QPointF(9.5, 22.5),
                               QPointF(19.5, 10), QPointF(13, 10)}));
      break;
    case LaserGlyph::chevronUpDown:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(7, 9.5), QPointF(12, 4.5), QPointF(17, 9.5)}));
      p.drawPolyline(QPolygonF({QPointF(7, 14.5), QPointF(12, 19.5), QPointF(17, 14.5)}));
      break;
    case LaserGlyph::desktop:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(2.5, 3.5, 19, 13), 2, 2);
      p.drawLine(QPointF(12, 16.5), QPointF(12, 20.5));
      p.drawLine(QPointF(7.5, 20.5), QPointF(16.5, 20.5));
      break;
    case LaserGlyph::shieldCheck: {
      QPainterPath shield;
      shield.moveTo(12, 1.5);
      shield.lineTo(20.5, 5);
      shield.cubicTo(20.5, 13, 17.5, 19.5, 12, 22.5);
      shield.cubicTo(6.5, 19.5, 3.5, 13, 3.5, 5);
      shield.closeSubpath();
      p.drawPath(shield);
      QPen tick(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(tick);
      p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(11, 15), QPointF(16.5, 8.5)}));
      break;
    }
    case LaserGlyph::people:
      p.drawEllipse(QPointF(8.5, 7.5), 3.5, 3.5);
      p.drawEllipse(QPointF(17, 8.5), 2.8, 2.8);
      p.drawChord(QRectF(2, 12, 13, 14), 0, 180 * 16);
      p.drawChord(QRectF(12.5, 13, 10, 11), 0, 180 * 16);
      break;
    case LaserGlyph::antenna:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      for (double r : {5.0, 9.5}) {
        p.drawArc(QRectF(12 - r, 9 - r, 2 * r, 2 * r), 135 * 16, 90 * 16);
        p.drawArc(QRectF(12 - r, 9 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
      }
      p.drawLine(QPointF(12, 9), QPointF(12, 22));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(12, 9), 1.8, 1.8);
      break;
    case LaserGlyph::compass:
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPolygon(QPolygonF({QPointF(16.5, 7.5), QPointF(13.5, 13.5), QPointF(7.5, 16.5), QPointF(10.5, 10.5)}));
      break;
    case LaserGlyph::question: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      QPainterPath hook;
      hook.moveTo(9, 9.5);
      hook.cubicTo(9, 6.5, 15, 6.5, 15, 9.5);
      hook.cubicTo(15, 11.5, 12, 11.8, 12, 14);
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(12, 17.2), 1.3, 1.3);
      break;
    }
    case LaserGlyph::cameraOff: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      // A camera body with its lens, struck through.
      QPainterPath body;
      body.moveTo(3, 8.5);
      body.lineTo(7, 8.5);
      body.lineTo(8.5, 6);
      body.lineTo(15.5, 6);
      body.lineTo(17, 8.5);
      body.lineTo(21, 8.5);
      body.lineTo(21, 19);
      body.lineTo(3, 19);
      body.closeSubpath();
      p.drawPath(body);
      p.drawEllipse(QPointF(12, 13.2), 3.3, 3.3);
      p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 21.5));
      break;
    }
    case LaserGlyph::clear:
      line.setWidthF(2.6);
      p.setPen(line);
      p.drawLine(QPointF(5, 5), QPointF(19, 19));
      p.drawLine(QPointF(19, 5), QPointF(5, 19));
      break;
  }
  p.restore();
}

QIcon laserGlyphIcon(LaserGlyph glyph, int size, const QColor& colour) {
  // Painted on the icon's 24-point grid, which paintedIcon scales to the size.
  return paintedIcon(size, [glyph, colour](QPainter& p) { LaserIcon::paint(p, glyph, 24, colour); });
}
