#pragma once
// The picture sheets' continuous sliders: a real value over an integer
// track of fine steps, reporting each move and the end of each gesture.
#include <QSlider>

#include <functional>

class SheetSlider : public QSlider {
  Q_OBJECT

 public:
  // `steps` positions from `low` to `high`; `onMove` gets every new value,
  // `onSettle` runs when a drag ends or a move was not a drag.
  SheetSlider(double low, double high, int steps, double value, std::function<void(double)> onMove,
              std::function<void()> onSettle, QWidget* parent = nullptr);
  double valueAt(int position) const { return low_ + (high_ - low_) * position / maximum(); }
  // Puts the knob where the value is, as a user's move would.
  void moveTo(double value);

 private:
  double low_, high_;
};
