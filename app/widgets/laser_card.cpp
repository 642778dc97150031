/*
 * Builds the card as a styled frame around a column that callers fill, and makes labels coloured
 * through their palette. The border is kept in border_ for reading back, while the style sheet
 * does the drawing.
 */
#include "laser_card.h"

#include <QVBoxLayout>

QString cssColour(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

LaserCard::LaserCard(QWidget* parent) : QFrame(parent) {
  setObjectName("laserCard");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  setBorderColour(std::nullopt);
}

void LaserCard::setBorderColour(std::optional<QColor> colour) {
  border_ = colour;
  // The id selector keeps the border and background off the widgets placed inside the card.
  setStyleSheet(colour ? QStringLiteral("#laserCard{background:white;border-radius:12px;border:2px solid %1;}")
                             .arg(cssColour(*colour))
                       : QStringLiteral("#laserCard{background:white;border-radius:12px;border:none;}"));
}

QLabel* laserText(const QString& text, int size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(orvaFont(size, weight));
  label->setWordWrap(true);
  // Starts from the label's own palette so that its other colour roles survive.
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}
