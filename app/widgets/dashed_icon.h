#pragma once
// The dashed framing symbol: an ellipse (frame the outline) or a rounded box
// (frame the bounding box), dashes 2.2 long with gaps of 2.0.
#include <QColor>
#include <QWidget>

class DashedIcon : public QWidget {
  Q_OBJECT

 public:
  DashedIcon(bool oval, int size, QColor colour, QWidget* parent = nullptr);
  void setOval(bool oval);
  QSize sizeHint() const override { return {size_, size_}; }

  // The dashes as (start, end) distances along a contour of that length.
  static std::vector<std::pair<double, double>> dashes(double length);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool oval_;
  int size_;
  QColor colour_;
};
