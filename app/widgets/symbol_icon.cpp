#include "symbol_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {
constexpr qreal kGrid = 24;
constexpr qreal kBoldStroke = 2.0;
constexpr qreal kThinStroke = 1.6;
constexpr qreal kDotRadius = 1.6;
constexpr qreal kCircleRadius = 2.6;
}  // namespace

SymbolIcon::SymbolIcon(SymbolKind kind, int size, QColor colour, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolIcon::setKind(SymbolKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, kind_, size_, colour_);
}

void SymbolIcon::paint(QPainter& p, SymbolKind kind, qreal size, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / kGrid, size / kGrid);
  QPen bold(colour, kBoldStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPen thin(colour, kThinStroke, Qt::SolidLine, Qt::RoundCap);
  auto fill = [&] {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
  };
  auto stroke = [&](const QPen& pen) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
  };
  switch (kind) {
    case SymbolKind::cursorArrow: {
      fill();
      p.drawPolygon(
          QPolygonF({{6, 2.5}, {6, 19.5}, {10.2, 15.6}, {13, 21.6}, {15.6, 20.4}, {12.8, 14.5}, {18.6, 14.3}}));
      break;
    }
    case SymbolKind::pencilTip: {
      stroke(bold);
      QPainterPath pen;
      for (QPointF to : {QPointF(18.5, 21), QPointF(5.5, 21), QPointF(12, 9)}) {
        pen.moveTo(12, 2.5);
        pen.lineTo(to);
      }
      p.drawPath(pen);
      fill();
      p.drawEllipse(QPointF(12, 4), kDotRadius, kDotRadius);
      break;
    }
    case SymbolKind::checklist:
    case SymbolKind::checklistChecked: {
      stroke(thin);
      for (qreal y : {7.0, 17.0}) {
        p.drawEllipse(QPointF(5, y), kCircleRadius, kCircleRadius);
        p.drawLine(QPointF(11, y), QPointF(21, y));
      }
      if (kind == SymbolKind::checklistChecked) {
        fill();
        for (qreal y : {7.0, 17.0}) p.drawEllipse(QPointF(5, y), kCircleRadius, kCircleRadius);
      }
      break;
    }
  }
  p.restore();
}
