#include "laser/wordmark.h"

#include <QPainter>
#include <QRegularExpression>

#include <QTransform>

#include "theme.h"

namespace {
constexpr double kBoxW = 4173, kBoxH = 1716;
const QColor kInk{0x17, 0x18, 0x1C};
const QColor kCore{0xFF, 0xD2, 0x7A};

// The letters after the first as outline data in font units (y upwards),
// each with its place in the design box: all stand on one baseline.
struct Letter {
  const char* data;
  double x, y;
};
const Letter kLetters[] = {
    // "r"
    {"M735 597C712 608 690 616 667 621C644 626 621 628 598 628C531 628 479 607 443 564C406 520 388 459"
     " 388 378L388 0L126 0L126 820L388 820L388 686C422 739 461 778 504 803C548 828 600 840 661 840C670"
     " 840 680 840 690 839C700 838 715 837 735 834L735 597Z",
     1250, 1450},
    // "v"
    {"M23 820L285 820L489 253L693 820L956 820L633 0L345 0L23 820Z", 1990, 1450},
    // "a"
    {"M494 369C439 369 398 360 370 341C343 323 329 295 329 259C329 226 340 200 362 181C384 162 415 153"
     " 455 153C504 153 546 171 579 206C613 242 630 286 630 339L630 369L494 369ZM894 468L894 0L630 0L630"
     " 122C595 72 555 36 511 13C467 -10 414 -21 351 -21C266 -21 197 4 144 53C91 103 64 167 64 246C64"
     " 342 98 413 164 458C230 503 334 525 475 525L630 525L630 546C630 587 614 618 581 637C548 656 497"
     " 666 428 666C372 666 319 660 271 649C223 638 178 621 136 598L136 798C192 812 249 822 305 829C362"
     " 837 419 840 475 840C623 840 730 811 796 753C861 694 894 599 894 468Z",
     2968, 1450},
};

// The letters after the first, once per run, in design-box units.
const QPainterPath& letters() {
  static const QPainterPath path = [] {
    QPainterPath all;
    for (const Letter& l : kLetters) {
      const QPainterPath glyph = parseSvgPath(QString::fromLatin1(l.data));
      all.addPath(QTransform(1, 0, 0, -1, l.x, l.y).map(glyph));
    }
    return all;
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
  QPen beam(OrvaColour::accent, 85.14, Qt::SolidLine, Qt::RoundCap);
  p.setPen(beam);
  const QPointF spot(960, 1300);
  p.drawLine(QPointF(900, 480), spot);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::accent);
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
      case 'M':
        at = {num(i), num(i + 1)};
        path.moveTo(at);
        command = 'L';
        i += 2;
        break;
      case 'L':
        at = {num(i), num(i + 1)};
        path.lineTo(at);
        i += 2;
        break;
      case 'H':
        at.setX(num(i));
        path.lineTo(at);
        i += 1;
        break;
      case 'V':
        at.setY(num(i));
        path.lineTo(at);
        i += 1;
        break;
      case 'Q':
        path.quadTo({num(i), num(i + 1)}, at = {num(i + 2), num(i + 3)});
        i += 4;
        break;
      case 'C':
        path.cubicTo({num(i), num(i + 1)}, {num(i + 2), num(i + 3)}, at = {num(i + 4), num(i + 5)});
        i += 6;
        break;
      case 'Z':
      case 'z':
        path.closeSubpath();
        command = QChar();
        break;
      default:
        i += 1;
        break;
    }
  }
  return path;
}
