#pragma once
// A settings row with a label on the left and, on the right, the current
// choice's text and a small up-down chevron; a tap opens a menu of every
// choice with a check mark beside the current one. Used by the connect view.

#include <functional>
#include <utility>
#include <vector>

#include <QVariant>
#include <QWidget>

#include "tappable.h"

class ElidedText;
class LaserIcon;
class QMenu;

class PickerRow : public Tappable {
  Q_OBJECT
 public:
  using Choices = std::vector<std::pair<QVariant, QString>>;
  PickerRow(const QString& label, Choices choices, std::function<void(const QVariant&)> onChange,
            QWidget* parent = nullptr);

  void setValue(const QVariant& value);
  void setChoices(Choices choices);
  const Choices& choices() const { return choices_; }
  const QVariant& value() const { return value_; }
  // The current choice's text; empty when the value is not among the choices.
  QString valueText() const;
  // The value as drawn: cut with an ellipsis when the row is too narrow.
  QString shownValueText() const;
  void setEnabledRow(bool enabled);
  // Picks as the menu does: runs the change action with the value.
  void choose(const QVariant& value);
  // Opens the menu under the row; none while disabled.
  QMenu* open();

 private:
  void refresh();

  Choices choices_;
  std::function<void(const QVariant&)> onChange_;
  QVariant value_;
  bool enabled_ = true;
  ElidedText* valueLabel_;
  LaserIcon* chevron_;
};
