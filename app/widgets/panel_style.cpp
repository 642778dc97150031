#include "panel_style.h"

#include "glyphs.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "theme.h"

namespace inspector {

QColor layerColour(const std::string& hex) {
  std::string digits = !hex.empty() && hex[0] == '#' ? hex.substr(1) : hex;
  bool ok = digits.size() == 6 || digits.size() == 8;
  for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) return QColor(0x88, 0x88, 0x88);
  const unsigned long v = std::stoul(digits, nullptr, 16);
  // Eight digits carry an alpha first; the layer colour is always opaque.
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

QPixmap colourDisc(const QColor& colour, int size) {
  QPixmap px(size * 2, size * 2);
  px.setDevicePixelRatio(2);
  px.fill(Qt::transparent);
  QPainter p(&px);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(0, 0, size, size));
  return px;
}

namespace {
void paintIcon(QPainter& p, Icon kind, const QColor& c) {
  QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case Icon::sliders:
      for (int i = 0; i < 3; ++i) {
        const qreal y = 6 + i * 6;
        const qreal knob = i == 1 ? 15 : (i == 0 ? 8 : 11);
        p.drawLine(QPointF(3, y), QPointF(21, y));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(knob, y), 2.4, 2.4);
        p.setBrush(Qt::NoBrush);
      }
      break;
    case Icon::arrowDownCircle:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawLine(QPointF(12, 6.5), QPointF(12, 17));
      p.drawPolyline(QPolygonF({{8, 13.2}, {12, 17.2}, {16, 13.2}}));
      break;
    case Icon::leftRight:
      p.drawLine(QPointF(4, 9), QPointF(20, 9));
      p.drawPolyline(QPolygonF({{16.5, 5.5}, {20, 9}, {16.5, 12.5}}));
      p.drawLine(QPointF(4, 15), QPointF(20, 15));
      p.drawPolyline(QPolygonF({{7.5, 11.5}, {4, 15}, {7.5, 18.5}}));
      break;
    case Icon::duplicate:
      p.drawRoundedRect(QRectF(3.5, 7.5, 12, 12), 2.5, 2.5);
      {
        QPainterPath back;
        back.moveTo(8.5, 7.5);
        back.lineTo(8.5, 5.5);
        back.quadTo(8.5, 3.5, 10.5, 3.5);
        back.lineTo(18.5, 3.5);
        back.quadTo(20.5, 3.5, 20.5, 5.5);
        back.lineTo(20.5, 13.5);
        back.quadTo(20.5, 15.5, 18.5, 15.5);
        back.lineTo(15.5, 15.5);
        p.drawPath(back);
      }
      p.drawLine(QPointF(9.5, 10.5), QPointF(9.5, 16.5));
      p.drawLine(QPointF(6.5, 13.5), QPointF(12.5, 13.5));
      break;
    case Icon::trash:
      p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
      p.drawPolyline(QPolygonF({{9, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {15, 6.5}}));
      p.drawPolyline(QPolygonF({{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}}));
      p.drawLine(QPointF(10, 10), QPointF(10, 17));
      p.drawLine(QPointF(14, 10), QPointF(14, 17));
      break;
    case Icon::pencilCircle: {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 12), 11, 11);
      p.setBrush(Qt::white);
      QPainterPath pencil;
      pencil.moveTo(7, 17);
      pencil.lineTo(7.8, 13.6);
      pencil.lineTo(14.6, 6.8);
      pencil.lineTo(17.2, 9.4);
      pencil.lineTo(10.4, 16.2);
      pencil.closeSubpath();
      p.drawPath(pencil);
      break;
    }
    case Icon::chevronDown:
      p.drawPolyline(QPolygonF({{6, 9}, {12, 15}, {18, 9}}));
      break;
    case Icon::chevronRight:
      p.drawPolyline(QPolygonF({{9, 6}, {15, 12}, {9, 18}}));
      break;
    case Icon::plus:
      pen.setWidthF(2.2);
      p.setPen(pen);
      p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
      p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
      break;
    case Icon::book:
      // Two pages open from a spine down the middle.
      p.drawPolyline(QPolygonF({{12, 6.5}, {8, 5}, {3.5, 5}, {3.5, 18}, {8, 18}, {12, 19.5}}));
      p.drawPolyline(QPolygonF({{12, 6.5}, {16, 5}, {20.5, 5}, {20.5, 18}, {16, 18}, {12, 19.5}}));
      p.drawLine(QPointF(12, 6.5), QPointF(12, 19.5));
      break;
    case Icon::save:
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
      p.drawRect(QRectF(8, 4, 8, 5.5));
      p.drawRect(QRectF(7.5, 13, 9, 7));
      break;
    case Icon::bolt:
      p.setBrush(c);
      p.drawPolygon(QPolygonF({{13.5, 2.5}, {5.5, 13.5}, {11, 13.5}, {10, 21.5}, {18.5, 10}, {13, 10}}));
      break;
  }
}
}  // namespace

QIcon icon(Icon kind, int size, const QColor& colour) {
  return paintedIcon(size, [kind, colour](QPainter& p) { paintIcon(p, kind, colour); });
}

void setTextColour(QLabel* label, const QColor& colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
}

QLabel* greyLabel(const QString& text, int pixels, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(orvaFont(pixels));
  setTextColour(label, OrvaColour::secondaryText);
  return label;
}

namespace {
// Taken before the control's own handler sees it, and handed to the scroll
// bar of the nearest scrolling column; without one, ignored, so it travels on.
class WheelPasser : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    event->ignore();
    for (QWidget* w = static_cast<QWidget*>(watched)->parentWidget(); w; w = w->parentWidget())
      if (auto* column = qobject_cast<QAbstractScrollArea*>(w)) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const bool across = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y());
        QCoreApplication::sendEvent(across ? column->horizontalScrollBar() : column->verticalScrollBar(), event);
        break;
      }
    return true;
  }
};
}  // namespace

void passWheelOn(QWidget* control) { control->installEventFilter(new WheelPasser(control)); }

namespace {
// The current choice in the accent colour with a small up-and-down chevron
// after it, right-aligned, on the card's white: the look of a menu button.
class DropDown : public QComboBox {
 public:
  using QComboBox::QComboBox;

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    return {widest + kChevron + 12, std::max(28, fm.height() + 8)};
  }
  QSize minimumSizeHint() const override { return {kChevron + 24, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? OrvaColour::accent : OrvaColour::secondaryText;
    const QRectF room = QRectF(rect()).adjusted(2, 0, -2, 0);
    const QRectF textRoom = room.adjusted(0, 0, -(kChevron + 6), 0);
    p.setFont(font());
    p.setPen(ink);
    p.drawText(textRoom, Qt::AlignRight | Qt::AlignVCenter,
               p.fontMetrics().elidedText(currentText(), Qt::ElideRight, static_cast<int>(textRoom.width())));
    const qreal cx = room.right() - kChevron / 2.0, cy = room.center().y();
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{cx - 3.5, cy - 2}, {cx, cy - 5.5}, {cx + 3.5, cy - 2}}));
    p.drawPolyline(QPolygonF({{cx - 3.5, cy + 2}, {cx, cy + 5.5}, {cx + 3.5, cy + 2}}));
  }

 private:
  static constexpr int kChevron = 10;
};
}  // namespace

QComboBox* dropDown(QWidget* parent) {
  auto* box = new DropDown(parent);
  box->setFont(orvaFont(17));
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->setCursor(Qt::PointingHandCursor);
  box->setFocusPolicy(Qt::StrongFocus);
  passWheelOn(box);
  box->setStyleSheet(
      "QComboBox QAbstractItemView { background-color: white; color: black;"
      "  selection-background-color: rgba(120,120,128,0.12); selection-color: black; }");
  return box;
}

QToolButton* textButton(const QString& label, const QColor& ink, const QIcon& icon) {
  auto* b = new QToolButton;
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  b->setText(label);
  b->setAutoRaise(true);
  b->setFont(orvaFont(17));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QToolButton { border: none; background: transparent; color: %1; padding: 4px 0; }"
                           "QToolButton:disabled { color: %2; }")
                       .arg(ink.name(), OrvaColour::secondaryText.name()));
  return b;
}

QToolButton* tintedButton(const QString& label) {
  auto* b = new QToolButton;
  b->setText(label);
  b->setFont(orvaFont(17));
  b->setCursor(Qt::PointingHandCursor);
  QColor tint = OrvaColour::accent, pressed = OrvaColour::accent;
  tint.setAlphaF(0.12);
  pressed.setAlphaF(0.25);
  auto rgba = [](const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
  };
  b->setStyleSheet(QString("QToolButton { border: none; border-radius: 8px; background: %1; color: %2;"
                           " padding: 6px 14px; }"
                           "QToolButton:pressed { background: %3; }"
                           "QToolButton:disabled { background: %4; color: %5; }")
                       .arg(rgba(tint), OrvaColour::accent.name(), rgba(pressed), rgba(OrvaColour::neutralFill),
                            OrvaColour::secondaryText.name()));
  return b;
}

}  // namespace inspector
