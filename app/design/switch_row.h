#pragma once
// A card row with a switch. It keeps no state: both the switch and a tap on
// the row ask the owner for the new state, which shows once the owner gives it.
#include <functional>

#include "group_row.h"

class Switch;

class SwitchRow : public GroupRow {
  Q_OBJECT

 public:
  SwitchRow(const QString& title, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void setValue(bool value);

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  Switch* switch_;
};
