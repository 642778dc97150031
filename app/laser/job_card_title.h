#pragma once
// The head and the main button of the job cards: "Ready to burn" with its
// hint (or the plain "Job"), and the green Start burn button.

#include <functional>

#include <QWidget>

#include "laser_controls.h"

class JobCardTitle : public QWidget {
  Q_OBJECT
 public:
  explicit JobCardTitle(bool ready, QWidget* parent = nullptr);
  bool ready() const { return ready_; }
  QString title() const;

 private:
  bool ready_;
  QLabel* title_;
};

class StartBurnButton : public BigButton {
  Q_OBJECT
 public:
  explicit StartBurnButton(std::function<void()> onPressed, QWidget* parent = nullptr);
};
