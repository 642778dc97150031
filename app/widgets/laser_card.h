#pragma once
// The laser tab's white card and the text it is written in, in the theme's
// colours.

#include <optional>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "theme.h"

class QVBoxLayout;

// "rgba(r,g,b,a)" for style sheets.
QString cssColour(const QColor& colour);

// A white card, corner radius 12, 16 inside; a 2-point border when coloured.
class LaserCard : public QFrame {
  Q_OBJECT
 public:
  explicit LaserCard(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  void setBorderColour(std::optional<QColor> colour);
  const std::optional<QColor>& borderColour() const { return border_; }

 private:
  QVBoxLayout* column_;
  std::optional<QColor> border_;
};

// Text at a size, weight and colour, wrapping.
QLabel* laserText(const QString& text, int size, QFont::Weight weight, const QColor& colour, QWidget* parent = nullptr);
inline QLabel* cardTitle(const QString& text, QWidget* parent = nullptr) {
  return laserText(text, 17, QFont::DemiBold, Qt::black, parent);
}
