#pragma once
// The application as a view for a window to host: the state loaded, the
// laser controller and the camera underlay put together beside it, the root
// view that shows them (the screenshot's source), and the start-up steps that
// continue once it is on screen. The Linux window and the Windows launcher
// host the same view.
#include <memory>

#include "shell/start_up.h"

class AppState;
class CameraUnderlay;
class LaserController;
class QApplication;
class QWidget;

class OrvaView {
 public:
  // Names, version, icon, locale and look for the whole application.
  static void setUpToolkit(QApplication& app);

  // Nothing when the application can't start (no data folder, no engine, a
  // design it refuses), after telling the user why.
  static std::unique_ptr<OrvaView> load();
  ~OrvaView();

  // Builds the root view inside host.
  QWidget* build(QWidget* host);
  // Bridge host, developer switches, then the screenshot or the reconnection.
  void start();

 private:
  explicit OrvaView(std::unique_ptr<AppState> state);

  // In this order: the underlay follows the controller, both read the state.
  std::unique_ptr<AppState> state_;
  std::unique_ptr<LaserController> laser_;
  std::unique_ptr<CameraUnderlay> underlay_;
  EnvLookup env_;
  StartPlan plan_;
  QWidget* screen_ = nullptr;
};
