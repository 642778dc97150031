#include "laser/wordmark.h"

#include <QPainter>
#include <QRegularExpression>

#include "theme.h"

namespace {
constexpr double kBoxW = 4173, kBoxH = 1716;
const QColor kInk{0x17, 0x18, 0x1C};
const QColor kBeam{0xFF, 0x5A, 0x1F};
const QColor kCore{0xFF, 0xD2, 0x7A};

// The letters after the first, once per run, in design-box units.
const QPainterPath& letters() {
  static const QPainterPath path = [] {
    QFont f = orvaFont(100, QFont::Bold);
    f.setPixelSize(1500);
    QPainterPath p;
    p.addText(QPointF(1250, 1450), f, "rva");
    return p;
  }();
  return path;
}
}  // namespace

Wordmark::Wordmark(int height, QWidget* parent) : QWidget(parent) {
  setFixedSize(static_cast<int>(height * kBoxW / kBoxH), height);
  setAccessibleName("Orva");
}

void Wordmark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(width() / kBoxW, height() / kBoxH);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  // The first letter's solid strokes: its left side and its top bar.
  p.drawRect(QRectF(120, 330, 230, 1120));
  p.drawPolygon(QPolygonF({QPointF(120, 330), QPointF(1050, 330), QPointF(980, 540), QPointF(120, 540)}));
  // Its right side is the beam, ending in the spot at the bottom.
  QPen beam(kBeam, 85.14, Qt::SolidLine, Qt::RoundCap);
  p.setPen(beam);
  const QPointF spot(960, 1300);
  p.drawLine(QPointF(900, 480), spot);
  p.setPen(Qt::NoPen);
  p.setBrush(kBeam);
  p.drawEllipse(spot, 146.34, 146.34);
  p.setBrush(kCore);
  p.drawEllipse(spot, 61.2, 61.2);
  p.setBrush(kInk);
  p.drawPath(letters());
}

QPainterPath parseSvgPath(const QString& text) {
  static const QRegularExpression token(R"([MLHVQCZmlhvqcz]|-?\d*\.?\d+(?:[eE][-+]?\d+)?)");
  QStringList t;
  for (auto it = token.globalMatch(text); it.hasNext();) t << it.next().captured(0);
  QPainterPath path;
  QChar command = 'M';
  QPointF at(0, 0);
  qsizetype i = 0;
  auto num = [&](qsizetype k) { return k < t.size() ? t[k].toDouble() : 0.0; };
  while (i < t.size()) {
    if (t[i].size() == 1 && t[i][0].isLetter()) command = t[i++][0];
    if (i >= t.size() && command != 'Z' && command != 'z') break;
    switch (command.unicode()) {
      case 'M': at = {num(i), num(i + 1)}; path.moveTo(at); command = 'L'; i += 2; break;
      case 'L': at = {num(i), num(i + 1)}; path.lineTo(at); i += 2; break;
      case 'H': at.setX(num(i)); path.lineTo(at); i += 1; break;
      case 'V': at.setY(num(i)); path.lineTo(at); i += 1; break;
      case 'Q': path.quadTo({num(i), num(i + 1)}, at = {num(i + 2), num(i + 3)}); i += 4; break;
      case 'C': path.cubicTo({num(i), num(i + 1)}, {num(i + 2), num(i + 3)}, at = {num(i + 4), num(i + 5)}); i += 6; break;
      case 'Z': case 'z': path.closeSubpath(); command = QChar(); break;
      default: i += 1; break;
    }
  }
  return path;
}
