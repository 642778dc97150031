/*
 * A click only asks: it hands the neighbouring value to the owner's callback, and the row changes
 * when the owner calls setValue(). Each change of value or bounds ends in sync(), which greys out
 * a button that would leave the range.
 */
#include "design/stepper_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include "theme.h"

namespace {
QWidget* stepperBox(QToolButton*& minus, QToolButton*& plus) {
  auto* box = new QFrame;
  box->setObjectName("stepper");
  box->setStyleSheet(
      "#stepper { background: rgba(120,120,128,0.12); border-radius: 8px; }"
      "QToolButton { border: none; font-size: 18px; padding: 2px 12px; color: black; }"
      "QToolButton:disabled { color: rgba(60,60,67,0.3); }");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  minus = new QToolButton;
  minus->setObjectName("minus");
  minus->setText(QStringLiteral("\u2212"));
  plus = new QToolButton;
  plus->setObjectName("plus");
  plus->setText(QStringLiteral("+"));
  auto* line = new QFrame;
  line->setFixedSize(1, 18);
  line->setStyleSheet("background: rgba(60,60,67,0.29);");
  row->addWidget(minus);
  row->addWidget(line);
  row->addWidget(plus);
  return box;
}
}  // namespace

// stepperBox() fills minus_ and plus_ while the base is being built, so neither pointer may get an
// initialiser: it would run afterwards and wipe the pointer.
StepperRow::StepperRow(const QString& label, int value, int min, int max, std::function<void(int)> onChanged,
                       QWidget* parent)
    : GroupRow(label, {}, stepperBox(minus_, plus_), {}, parent),
      value_(value),
      min_(min),
      max_(max),
      onChanged_(std::move(onChanged)) {
  connect(minus_, &QToolButton::clicked, this, [this] {
    if (value_ > min_ && onChanged_) onChanged_(value_ - 1);
  });
  connect(plus_, &QToolButton::clicked, this, [this] {
    if (value_ < max_ && onChanged_) onChanged_(value_ + 1);
  });
  sync();
}

void StepperRow::setValue(const QString& label, int value) {
  setTitle(label);
  value_ = value;
  sync();
}

// The value is not clamped. With 5 shown and bounds 1 to 3, plus is off and minus asks for 4.
void StepperRow::setBounds(int min, int max) {
  min_ = min;
  max_ = max;
  sync();
}

void StepperRow::sync() {
  minus_->setEnabled(value_ > min_);
  plus_->setEnabled(value_ < max_);
}
