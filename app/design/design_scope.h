#pragma once
// The application's scope with everything the shell made beside the state:
// the laser controller and the camera underlay. A screen of this layer or
// above finds the underlay with `DesignScope::underlay(this)`, which raises
// std::logic_error when no such scope lies above the asking screen.
#include "laser/laser_scope.h"

class CameraUnderlay;

class DesignScope : public LaserScope {
  Q_OBJECT

 public:
  // The controller and the underlay outlive the scope; their owner keeps them.
  DesignScope(AppState& state, LaserController& laser, CameraUnderlay& underlay, QWidget* parent = nullptr);

  static CameraUnderlay& underlay(const QWidget* screen);

 private:
  CameraUnderlay& underlay_;
};
