/*
 * Turns mouse and key input on a power slider into gestures: began, then moved for each new value,
 * then ended. The gesture_ flag keeps began and ended in pairs, and moveTo is the one way the
 * user's input changes the value. Values from the owner come in through display, which stays
 * silent, so they are not reported back as moves. PowerRow adds the title and the number, and
 * passes the three signals to its callbacks.
 */
#include "design/inspector/power_slider.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "fmt.h"
#include "panel_style.h"
#include "theme.h"

PowerSlider::PowerSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 100);
  setSingleStep(1);
  setPageStep(10);
  setObjectName("powerSlider");
  inspector::passWheelOn(this);
  setMinimumHeight(28);
  setCursor(Qt::PointingHandCursor);
}

void PowerSlider::display(double power) {
  const QSignalBlocker quiet(this);
  // Clamped before rounding, so 130 shows as 100, and 49.5 goes to 50.
  setValue(static_cast<int>(std::lround(std::clamp(power, 0.0, 100.0))));
}

int PowerSlider::valueAt(int x) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  // The handle's centre can travel only the groove less one handle width. With a groove of 210
  // from 0 and a handle of 10, the span is 200 and starts at 5, so a pointer at 105 gives 50. The
  // lower limit of 1 keeps the span positive when the groove is no wider than the handle.
  const int span = groove.width() - handle.width();
  const int from = groove.x() + handle.width() / 2;
  return QStyle::sliderValueFromPosition(minimum(), maximum(), x - from, std::max(1, span));
}

void PowerSlider::begin() {
  if (gesture_) return;
  gesture_ = true;
  emit began();
}

void PowerSlider::end() {
  if (!gesture_) return;
  gesture_ = false;
  emit ended();
}

void PowerSlider::moveTo(int value) {
  value = std::clamp(value, minimum(), maximum());
  // Pointer moves within the same value end here, so moved is emitted only for a real change.
  if (value == this->value()) return;
  {
    const QSignalBlocker quiet(this);
    setValue(value);
  }
  emit moved(value);
}

// A press jumps straight to the pointer, so a tap anywhere on the track is a
// whole gesture of its own, as a drag is.
void PowerSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QSlider::mousePressEvent(e);
  e->accept();
  // Set by hand, because QSlider's own press handling is skipped. The gesture begins before the
  // jump, so that the first moved already falls inside it.
  setSliderDown(true);
  begin();
  moveTo(valueAt(e->position().toPoint().x()));
}

void PowerSlider::mouseMoveEvent(QMouseEvent* e) {
  if (!gesture_) return QSlider::mouseMoveEvent(e);
  e->accept();
  moveTo(valueAt(e->position().toPoint().x()));
}

void PowerSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !gesture_) return QSlider::mouseReleaseEvent(e);
  e->accept();
  // The last position is taken before the gesture ends, so no moved comes after ended.
  moveTo(valueAt(e->position().toPoint().x()));
  setSliderDown(false);
  end();
}

void PowerSlider::keyPressEvent(QKeyEvent* e) {
  int step = 0;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      step = -singleStep();
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      step = singleStep();
      break;
    case Qt::Key_PageDown:
      step = -pageStep();
      break;
    case Qt::Key_PageUp:
      step = pageStep();
      break;
    case Qt::Key_Home:
      // Home and End are written as a difference, so they share the path below: from 40, Home is a
      // step of -40.
      step = minimum() - value();
      break;
    case Qt::Key_End:
      step = maximum() - value();
      break;
    default:
      return QSlider::keyPressEvent(e);
  }
  e->accept();
  // A key pressed during a drag joins that gesture and must not end it; otherwise each key press
  // is a whole gesture.
  const bool own = !gesture_;
  if (own) begin();
  moveTo(value() + step);
  if (own) end();
}

// The wheel scrolls the panel; it never changes a burn setting by accident.
void PowerSlider::wheelEvent(QWheelEvent* e) { e->ignore(); }

PowerRow::PowerRow(double power, std::function<void()> onBegin, std::function<void(int)> onLive,
                   std::function<void()> onEnd, QWidget* parent)
    : QWidget(parent), slider_(new PowerSlider), value_(inspector::greyLabel({}, 17)) {
  value_->setObjectName("powerValue");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 8);
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  auto* title = new QLabel("Power");
  title->setFont(orvaFont(17));
  line->addWidget(title, 1);
  // Room for the widest value, so the text never jumps while the knob moves.
  value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QString::fromStdString(withUnit("100", "%"))) + 2);
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(value_);
  column->addLayout(line);
  column->addWidget(slider_);
  connect(slider_, &PowerSlider::began, this, std::move(onBegin));
  connect(slider_, &PowerSlider::moved, this, std::move(onLive));
  connect(slider_, &PowerSlider::ended, this, std::move(onEnd));
  // Calls none of the callbacks connected above, since display blocks the slider's signals.
  setPower(power);
}

// The slider's moves do not touch the number, so the owner has to call this for the text to follow
// them.
void PowerRow::setPower(double power) {
  value_->setText(QString::fromStdString(withUnit(std::to_string(static_cast<long long>(std::trunc(power))), "%")));
  slider_->display(power);
}
