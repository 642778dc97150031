/*
 * Draws three tappable controls whose look follows hasAction(). BigButton and IconPad ask for it
 * on each paint, while LinkText shows its text in a child label and so recolours that label in
 * actionChanged().
 */
#include "laser_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "laser_card.h"
#include "theme.h"

BigButton::BigButton(const QString& label, LaserGlyph icon, const QColor& colour, int height, QFont::Weight weight,
                     QWidget* parent)
    : Tappable(parent), label_(label), icon_(icon), colour_(colour), weight_(weight) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BigButton::setLabel(const QString& label) {
  label_ = label;
  update();
}

void BigButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Applies to all the drawing that follows, so fill, icon and text fade together.
  p.setOpacity(hasAction() ? 1.0 : 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(colour_);
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  const QFont font = orvaFont(22, weight_);
  const double iconSize = 22 * 1.1;
  const int textW = QFontMetrics(font).horizontalAdvance(label_);
  // Centres icon, gap of 10 and text as one group: for a width of 300 and text 100 wide, x is (300
  // - 24.2 - 10 - 100) / 2 = 82.9.
  const double x = (width() - iconSize - 10 - textW) / 2;
  p.save();
  p.translate(x, (height() - iconSize) / 2);
  LaserIcon::paint(p, icon_, iconSize, Qt::white);
  p.restore();
  p.setPen(Qt::white);
  p.setFont(font);
  p.drawText(QRectF(x + iconSize + 10, 0, textW + 2, height()), Qt::AlignVCenter, label_);
}

IconPad::IconPad(const QString& icon, int size, QWidget* parent) : Tappable(parent), icon_(icon), size_(size) {
  setFixedSize(80, 70);
}

void IconPad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::neutralFill);
  // 35 is half the fixed height of 70, which makes the short sides half circles.
  p.drawRoundedRect(QRectF(rect()), 35, 35);
  p.setPen(hasAction() ? OrvaColour::accent : OrvaColour::disabledText);
  p.setFont(orvaFont(size_, QFont::DemiBold));
  p.drawText(rect(), Qt::AlignCenter, icon_);
}

LinkText::LinkText(const QString& text, int size, QWidget* parent) : Tappable(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  label_ = laserText(text, size, QFont::Normal, OrvaColour::disabledText, this);
  // laserText() turns wrapping on, so a link has to turn it off again to stay on one line.
  label_->setWordWrap(false);
  row->addWidget(label_);
}

void LinkText::setText(const QString& text) { label_->setText(text); }

// Changes the palette's text colour alone, leaving the label's font and layout as the constructor
// set them.
void LinkText::actionChanged() {
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, hasAction() ? OrvaColour::accent : OrvaColour::disabledText);
  label_->setPalette(p);
}
