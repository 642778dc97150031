/*
 * Routes the switch and a tap on the row to one callback; setValue() then updates both the stored
 * value and the switch.
 */
#include "design/switch_row.h"

#include "toggle_switch.h"

SwitchRow::SwitchRow(const QString& title, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : GroupRow(title, {}, new Switch(value), {}, parent), value_(value), onChanged_(std::move(onChanged)) {
  switch_ = static_cast<Switch*>(trailing());
  switch_->setObjectName("switch");
  switch_->setOnChanged([this](bool on) {
    if (onChanged_) onChanged_(on);
  });
  // Asks for the opposite of the last value the owner gave.
  setOnTap([this] {
    if (onChanged_) onChanged_(!value_);
  });
}

void SwitchRow::setValue(bool value) {
  value_ = value;
  switch_->setOn(value);
}
