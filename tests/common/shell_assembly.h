#pragma once
// What the shell builds beside the application state, built the same way for
// a test: the laser controller, and on first use the camera underlay that
// follows it, as the design tab's first screen makes it. The state outlives
// both; the scopes made here go before them.
#include <QWidget>

#include <memory>

#include "app_state.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "laser/laser_controller.h"
#include "laser/laser_scope.h"

class ShellAssembly {
 public:
  explicit ShellAssembly(AppState& state) : state_(state), laser_(std::make_unique<LaserController>(state)) {}
  ShellAssembly(const ShellAssembly&) = delete;
  ShellAssembly& operator=(const ShellAssembly&) = delete;

  LaserController& laser() { return *laser_; }
  CameraUnderlay& underlay() {
    if (!underlay_) underlay_ = std::make_unique<CameraUnderlay>(state_, *laser_);
    return *underlay_;
  }

  // The scope the shell puts over every screen, with both in it.
  DesignScope* scope(QWidget* parent = nullptr) { return new DesignScope(state_, *laser_, underlay(), parent); }
  // A scope for the laser tab's screens alone, which never ask for the underlay.
  LaserScope* laserScope(QWidget* parent = nullptr) { return new LaserScope(state_, *laser_, parent); }

 private:
  AppState& state_;
  std::unique_ptr<LaserController> laser_;
  std::unique_ptr<CameraUnderlay> underlay_;  // goes first: it follows the controller
};
