#pragma once
// The application's scope with the laser controller that the shell made
// beside the state. A screen of this layer or above finds the controller with
// `LaserScope::laser(this)`, which raises std::logic_error when no such scope
// lies above the asking screen.
#include "app_scope.h"

class LaserController;

class LaserScope : public AppScope {
  Q_OBJECT

 public:
  // The controller outlives the scope; its owner keeps it.
  LaserScope(AppState& state, LaserController& laser, QWidget* parent = nullptr);

  static LaserController& laser(const QWidget* screen);

 private:
  LaserController& laser_;
};
