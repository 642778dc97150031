/*
 * Supplies the inspector's shared colours, icons, labels, buttons and drop-downs. The factories
 * return ready-styled widgets, and the drop-down combines three parts: a combo box that paints its
 * own closed state, a style sheet for its opened list, and an event filter that diverts the wheel
 * to the surrounding scroll area.
 */
#include "panel_style.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "svg_icon.h"
#include "theme.h"

namespace inspector {

QColor layerColour(const std::string& hex) {
  std::string digits = !hex.empty() && hex[0] == '#' ? hex.substr(1) : hex;
  // With the length and digit checks passed, the conversion below can neither throw nor overflow:
  // eight hexadecimal digits fit in 32 bits.
  bool ok = digits.size() == 6 || digits.size() == 8;
  // The cast matters because a negative char, as in non-ASCII text, is not a valid argument to
  // isxdigit.
  for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) return QColor(0x88, 0x88, 0x88);
  // For "#80FF8000" the shifts give red 255, green 128 and blue 0; the leading 80 is dropped.
  const unsigned long v = std::stoul(digits, nullptr, 16);
  // Eight digits carry an alpha first; the layer colour is always opaque.
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

QPixmap colourDisc(const QColor& colour, int size) {
  QPixmap px(size * 2, size * 2);
  // The painter now works in points, so a disc of size 10 is drawn 10 wide on 20 by 20 pixels.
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
// Each icon's drawing among the resources (on a 24-unit grid), in the order of
// Icon.
constexpr const char* kDrawings[] = {
    "sliders",     "arrowDownCircle", "leftRight", "duplicate", "trash", "pencilCircle",
    "chevronDown", "chevronRight",    "plus",      "book",      "save",  "bolt"};
// Catches an icon added to one list and not the other, provided bolt stays last. It can't catch a
// wrong order, which would show the wrong drawing.
static_assert(std::size(kDrawings) == static_cast<size_t>(Icon::bolt) + 1);
}  // namespace

QIcon icon(Icon kind, int size, const QColor& colour) {
  return svgIcon(QString("inspector/") + kDrawings[static_cast<size_t>(kind)], size, colour);
}

void setTextColour(QLabel* label, const QColor& colour) {
  // Changes a copy of the label's own palette, so its other colours stay as they are.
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
    // The search starts at the parent, so a control that is itself a scroll area isn't chosen.
    for (QWidget* w = static_cast<QWidget*>(watched)->parentWidget(); w; w = w->parentWidget())
      if (auto* column = qobject_cast<QAbstractScrollArea*>(w)) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The larger movement picks the bar; a tie goes to the vertical one.
        const bool across = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y());
        QCoreApplication::sendEvent(across ? column->horizontalScrollBar() : column->verticalScrollBar(), event);
        break;
      }
    // Returning true keeps the event from the control even when no scroll area was found.
    return true;
  }
};
}  // namespace

// The control owns the filter, so both go together.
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
    // Measured over all items, not the current one, so the width doesn't jump with the choice.
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // The 12 covers the 2-point margins at both sides and the 6-point gap before the chevron that
    // painting takes off, with 2 to spare. A widest text of 80 asks for 102 and has 82 to be drawn
    // in.
    return {widest + kChevron + 12, std::max(28, fm.height() + 8)};
  }
  // In a narrow column the box may shrink to 34 wide; the text is then elided.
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
  // Takes focus by Tab and click but not by the wheel, in keeping with the filter below.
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
  // A colour's name() leaves out the alpha, so the translucent fills are spelled out channel by
  // channel.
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
