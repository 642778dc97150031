#pragma once
// The product's wordmark, an SVG drawing: the name in dark letters with one
// stroke of the first letter drawn as a laser beam ending in a glowing spot.

#include <QWidget>

class Wordmark : public QWidget {
  Q_OBJECT
 public:
  explicit Wordmark(int height, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
