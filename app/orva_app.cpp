#include "orva_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include <iostream>

#include "app_scope.h"
#include "app_state.h"
#include "shell.h"
#include "shell/main_window.h"
#include "shell/orva_version.h"
#include "shell/toolkit_start.h"
#include "start_up.h"
#include "theme.h"

namespace {
// A start-up failure ends the program with a message rather than an empty window.
int startUpFailed(const std::string& why) {
  const std::string text = "Orva can't start: " + why;
  std::cerr << text << std::endl;
  const QString platform = QGuiApplication::platformName();
  if (platform != "offscreen" && platform != "minimal")
    QMessageBox::critical(nullptr, "Orva can't start", QString::fromStdString(why));
  return 1;
}
}  // namespace

// The application takes its switches from the environment; the project's
// arguments are the program's, handed over and not read.
int runOrva(int argc, char** argv, [[maybe_unused]] AppProject project) {
  const auto toolkit = startToolkit(argc, argv);
  QApplication& app = *toolkit;
  QApplication::setApplicationName("Orva");
  QApplication::setOrganizationName("Orva");
  QApplication::setApplicationVersion(ORVA_VERSION_TEXT);
  QGuiApplication::setDesktopFileName("orva");
  QApplication::setWindowIcon(orvaIcon());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyOrvaTheme(app);

  std::unique_ptr<AppState> state;
  try {
    state = AppState::load();
  } catch (const std::exception& e) {
    return startUpFailed(e.what());
  }
  const EnvLookup env = processEnvironment();
  const StartPlan plan = planStartUp(env);
  if (plan.laserTab) state->setTab(AppTab::laser);

  MainWindow window(kMainWindowTitle, {kMainWindowLeft, kMainWindowTop}, {kMainWindowWidth, kMainWindowHeight});
  auto* scope = new AppScope(*state, &window);  // the whole window's content: the screenshot's source
  scope->setObjectName("screen");
  auto* inner = new QVBoxLayout(scope);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new Shell(scope));
  window.host(scope);

  continueStartUp(state.get(), scope, plan, env);
  const int status = QApplication::exec();
  return status;
}
