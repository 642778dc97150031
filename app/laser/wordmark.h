#pragma once
// The product's wordmark, drawn in code: the name in dark letters with one
// stroke of the first letter drawn as a laser beam ending in a glowing spot.

#include <QPainterPath>
#include <QWidget>

class Wordmark : public QWidget {
  Q_OBJECT
 public:
  explicit Wordmark(int height, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Absolute M, L, H, V, Q, C and Z path data; other commands skip their tokens.
QPainterPath parseSvgPath(const QString& text);
