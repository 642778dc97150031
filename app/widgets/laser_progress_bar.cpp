/*
 * Paints a track and over it a bar whose width is the stored fraction of the widget's width.
 */
#include "laser_progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "theme.h"

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }

void ProgressBar::setValue(double value) {
  // Clamping alone would let NaN through to the bar's width, so non-finite values become 0.
  value_ = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::lightGrey);
  p.drawRoundedRect(QRectF(rect()), 2, 2);
  p.setBrush(OrvaColour::accent);
  p.drawRoundedRect(QRectF(0, 0, width() * value_, height()), 2, 2);
}
