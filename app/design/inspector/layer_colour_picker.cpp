/*
 * Paints a round colour button and reports a colour picked from its menu as hex text. A pick does
 * not recolour the button: it calls onChosen, and the disc changes when the owner calls
 * setColour().
 */
#include "design/inspector/layer_colour_picker.h"

#include <QConicalGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "theme.h"

namespace {
constexpr qreal kRing = 3;
constexpr qreal kBorder = 1.5;
constexpr int kSwatch = 18;

QIcon swatch(const QColor& colour) {
  QIcon out;
  // One pixmap of 18 pixels and one of 36 for dense screens; the pixel ratio lets both be drawn in
  // the same 18-unit coordinates.
  for (int scale : {1, 2}) {
    QPixmap px(kSwatch * scale, kSwatch * scale);
    px.setDevicePixelRatio(scale);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, kSwatch, kSwatch));
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    out.addPixmap(px);
  }
  return out;
}
}  // namespace

LayerColourPicker::LayerColourPicker(const QColor& colour, std::function<void(const QString&)> onChosen,
                                     QWidget* parent)
    : Tappable(parent), colour_(colour), menu_(new QMenu(this)) {
  setOnTap([this] { menu_->popup(mapToGlobal(QPoint(0, height() + 4))); });
  setFixedSize(30, 30);
  setToolTip("Colour");
  setCursor(Qt::PointingHandCursor);
  menu_->setObjectName("colourMenu");
  menu_->setStyleSheet("QMenu::item { padding: 6px 18px 6px 10px; } QMenu::icon { padding-left: 6px; }");
  for (const char* hex : kColours) {
    QAction* a = menu_->addAction(swatch(QColor(hex)), QString::fromLatin1(hex));
    a->setIconVisibleInMenu(true);
    // The pointer can be captured as it is, since kColours holds string literals.
    connect(a, &QAction::triggered, this, [onChosen, hex] {
      if (onChosen) onChosen(QString::fromLatin1(hex));
    });
  }
}

void LayerColourPicker::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

void LayerColourPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, 30, 30);
  QConicalGradient rainbow(box.center(), 90);
  const QColor stops[] = {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0xCC, 0x00),
                          QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xB0, 0xC7), QColor(0x00, 0x7A, 0xFF),
                          QColor(0xAF, 0x52, 0xDE), QColor(0xFF, 0x2D, 0x55), QColor(0xFF, 0x3B, 0x30)};
  // Nine stops at steps of 1/8; the first and last are the same red, so the ring closes without a
  // seam at the top.
  for (int i = 0; i < 9; ++i) rainbow.setColorAt(i / 8.0, stops[i]);
  p.setPen(Qt::NoPen);
  p.setBrush(rainbow);
  p.drawEllipse(box);
  // The 30 pixel ring leaves a white disc of 24, and the border leaves 21 for the layer's colour.
  const QRectF inner = box.adjusted(kRing, kRing, -kRing, -kRing);
  p.setBrush(Qt::white);
  p.drawEllipse(inner);
  p.setBrush(colour_);
  p.drawEllipse(inner.adjusted(kBorder, kBorder, -kBorder, -kBorder));
}
