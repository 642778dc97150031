#pragma once
// The trace sheet's drawing: the engine's outlines, in the picture's own
// frame with y upwards, fitted and centred in the box, filled by the
// even-odd rule so holes stay empty.
#include <QWidget>

#include <vector>

class TraceOutlines : public QWidget {
  Q_OBJECT

 public:
  using Lines = std::vector<std::vector<double>>;  // x0, y0, x1, y1, ...
  explicit TraceOutlines(double frameWidth, double frameHeight, QWidget* parent = nullptr);
  void setLines(Lines lines);
  const Lines& lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double w_, h_;
  Lines lines_;
};
