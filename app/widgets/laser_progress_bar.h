#pragma once
// The laser tab's progress bar.

#include <QWidget>

// A 4-high accent bar on a light track, the value clamped to 0..1.
class ProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressBar(QWidget* parent = nullptr);
  void setValue(double value);
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_ = 0;
};
