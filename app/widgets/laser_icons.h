#pragma once
// The laser tab's icons beside or in place of words: an icon with its text,
// and the dashed framing glyph.

#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "laser_icon.h"

class QLabel;
class QPainter;

// An icon and a wrapping text side by side, both in one colour; only as wide
// as it needs.
class IconLabel : public QWidget {
  Q_OBJECT
 public:
  IconLabel(const QString& text, LaserGlyph icon, const QColor& colour, int size, QFont::Weight weight,
            QWidget* parent = nullptr);
  QString text() const;
  QLabel* label() const { return label_; }

 private:
  LaserIcon* icon_;
  QLabel* label_;
};

// The framing glyph, 19 high: a dashed circle (the outline) or a dashed box
// with curved corners 1.25 times as wide (the box).
class DashedShapeIcon : public QWidget {
  Q_OBJECT
 public:
  DashedShapeIcon(bool outline, double size, const QColor& colour, QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  bool outline() const { return outline_; }
  QSize sizeHint() const override;
  // The box's dashes as (start, end) distances along an outline of that length.
  static std::vector<std::pair<double, double>> boxDashes(double length);
  static void paint(QPainter& painter, bool outline, QSizeF box, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool outline_;
  double size_;
  QColor colour_;
};
