/*
 * Shows a row of choices with a white thumb under the current one. Clicks and arrow keys only
 * report the wanted value through the callback; the thumb moves once the owner passes it back with
 * setValue. The thumb's position is a fractional segment index, which the animation moves and
 * painting turns into pixels.
 */
#include "segmented.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "theme.h"

namespace {
constexpr int kLabelPx = 14;
constexpr int kPadY = 4;
constexpr int kInset = 2;
}  // namespace

Segmented::Segmented(QVariant value, Choices choices, std::function<void(const QVariant&)> onChanged, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      choices_(std::move(choices)),
      onChanged_(std::move(onChanged)),
      slide_(new QVariantAnimation(this)) {
  setFont(orvaFont(kLabelPx, QFont::Medium));
  // An unknown value parks the thumb at the first segment, where painting leaves it out.
  thumbAt_ = std::max(0, indexOf(value_));
  slide_->setDuration(180);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    thumbAt_ = v.toReal();
    update();
  });
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab only; a click picks without taking the focus.
  setFocusPolicy(Qt::TabFocus);
}

int Segmented::indexOf(const QVariant& v) const {
  for (size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i].first == v) return static_cast<int>(i);
  return -1;
}

void Segmented::setValue(const QVariant& value) {
  if (value == value_) return;
  value_ = value;
  const int i = indexOf(value);
  // With a value that is not among the choices there is nowhere to slide to; the repaint hides the
  // thumb.
  if (i < 0) return update();
  slide_->stop();
  // Starts where the thumb is now, so quick changes don't make it jump.
  slide_->setStartValue(thumbAt_);
  slide_->setEndValue(static_cast<qreal>(i));
  slide_->start();
}

void Segmented::setChoices(Choices choices, const QVariant& value) {
  // A running slide would overwrite the new position with one from the old choices.
  slide_->stop();
  choices_ = std::move(choices);
  value_ = value;
  thumbAt_ = std::max(0, indexOf(value_));
  updateGeometry();
  update();
}

QSize Segmented::sizeHint() const {
  int widest = 0;
  for (const auto& c : choices_) widest = std::max(widest, fontMetrics().horizontalAdvance(c.second));
  // Segments are equally wide, set by the longest label: three choices with a widest of 40 give 3
  // * 64 + 4 = 196.
  return {static_cast<int>(choices_.size()) * (widest + 24) + 2 * kInset,
          fontMetrics().height() + 2 * kPadY + 2 * kInset + 4};
}

QRectF Segmented::segmentRect(int i) const {
  // The lower bound of 1 avoids dividing by zero when there are no choices.
  const qreal w = (width() - 2.0 * kInset) / std::max<size_t>(1, choices_.size());
  return {kInset + i * w, static_cast<qreal>(kInset), w, height() - 2.0 * kInset};
}

void Segmented::pickAt(QPoint point) {
  for (int i = 0; i < segmentCount(); ++i)
    if (segmentRect(i).contains(point)) {
      // The first match wins, so a point on a shared edge goes to the left segment.
      if (onChanged_) onChanged_(choices_[static_cast<size_t>(i)].first);
      return;
    }
  // A pick outside every segment yields no value and is ignored.
}

void Segmented::mouseReleaseEvent(QMouseEvent* e) {
  // Where the button is released decides, not where it was pressed.
  if (e->button() == Qt::LeftButton) pickAt(e->position().toPoint());
}

void Segmented::keyPressEvent(QKeyEvent* e) {
  // The arrows ask for the neighbouring segment, as in a group of radio buttons.
  int step = 0;
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up) step = -1;
  if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down) step = 1;
  // Other keys go to the base class, so they can travel on to the parent.
  if (!step) return QWidget::keyPressEvent(e);
  const int at = indexOf(value_);
  // With no known current value, a step forward asks for the first segment and a step back for the
  // last. The range check below stops at both ends without wrapping, and also covers an empty
  // list.
  const int next = at >= 0 ? at + step : step > 0 ? 0 : segmentCount() - 1;
  if (next >= 0 && next < segmentCount() && onChanged_) onChanged_(choices_[static_cast<size_t>(next)].first);
}

void Segmented::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::neutralFill);
  p.drawRoundedRect(QRectF(rect()), 9, 9);
  if (indexOf(value_) >= 0 && !choices_.empty()) {
    const qreal w = (width() - 2.0 * kInset) / choices_.size();
    // A position of 0.5 puts the thumb halfway between the first two segments.
    QRectF thumb(kInset + thumbAt_ * w, kInset, w, height() - 2.0 * kInset);
    // The shadow goes first, one point lower, so that just its edge shows.
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawRoundedRect(thumb.translated(0, 1), 7, 7);
    p.setBrush(Qt::white);
    p.drawRoundedRect(thumb, 7, 7);
  }
  p.setPen(OrvaColour::text);
  for (int i = 0; i < segmentCount(); ++i) p.drawText(segmentRect(i), Qt::AlignCenter, label(i));
}
