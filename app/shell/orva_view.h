#pragma once
// The application as a view for a window to host: the state loaded, the root
// view that shows it (the screenshot's source), and the start-up steps that
// continue once it is on screen. The Linux window and the Windows launcher
// host the same view.
#include <memory>

#include "start_up.h"

class AppState;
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

  std::unique_ptr<AppState> state_;
  EnvLookup env_;
  StartPlan plan_;
  QWidget* screen_ = nullptr;
};
