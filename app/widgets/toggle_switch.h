#pragma once
// The theme's switch: a white thumb on a green track when on, a light grey
// track when off, no outline. It shows the state its owner gives it; a click
// only asks the owner (through `toggled`) for the opposite state.
#include <QWidget>

#include <functional>

#include "tappable.h"

class Switch : public Tappable {
  Q_OBJECT

 public:
  explicit Switch(bool on = false, std::function<void(bool)> onChanged = {}, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  void setOnChanged(std::function<void(bool)> onChanged) { onChanged_ = std::move(onChanged); }
  QSize sizeHint() const override { return {51, 31}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_;
  std::function<void(bool)> onChanged_;
};
