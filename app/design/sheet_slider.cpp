/*
 * Maps a real range onto the integer positions of a QSlider, by the same linear scale that
 * valueAt() reads back.
 */
#include "design/sheet_slider.h"

#include <algorithm>
#include <cmath>

#include "panel_style.h"

SheetSlider::SheetSlider(double low, double high, int steps, double value, std::function<void(double)> onMove,
                         std::function<void()> onSettle, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), low_(low), high_(high) {
  setRange(0, steps);
  setPageStep(std::max(1, steps / 20));
  inspector::passWheelOn(this);
  // Set before the connections, so building reports no move. From 0.05 to 0.95 in 900 steps, 0.5
  // lands on 450.
  setValue(static_cast<int>(std::lround((std::clamp(value, low, high) - low) / (high - low) * steps)));
  connect(this, &QSlider::valueChanged, this, [this, onMove, onSettle](int position) {
    onMove(valueAt(position));
    if (!isSliderDown()) onSettle();
  });
  connect(this, &QSlider::sliderReleased, this, [onSettle] { onSettle(); });
}

void SheetSlider::moveTo(double value) {
  setValue(static_cast<int>(std::lround((std::clamp(value, low_, high_) - low_) / (high_ - low_) * maximum())));
}
