#pragma once
// A card row with an integer and minus and plus buttons; the owner puts the
// value into the label itself ("Passes: 3").
#include <functional>

#include "group_row.h"

class QToolButton;

class StepperRow : public GroupRow {
  Q_OBJECT

 public:
  StepperRow(const QString& label, int value, int min, int max, std::function<void(int)> onChanged,
             QWidget* parent = nullptr);
  void setValue(const QString& label, int value);
  // For owners whose bounds follow the data (the rows of a merged file).
  void setBounds(int min, int max);

 private:
  void sync();
  int value_, min_, max_;
  std::function<void(int)> onChanged_;
  QToolButton* minus_;
  QToolButton* plus_;
};
