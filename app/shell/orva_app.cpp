#include "orva_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include <iostream>

#include "app_scope.h"
#include "app_state.h"
#include "shell.h"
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

int runOrva(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orva");
  QApplication::setOrganizationName("Orva");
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

  QWidget window;
  window.setWindowTitle("Orva");
  window.resize(1280, 800);
  window.setMinimumSize(900, 560);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scope = new AppScope(*state, &window);  // the whole window's content: the screenshot's source
  scope->setObjectName("screen");
  auto* inner = new QVBoxLayout(scope);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new Shell(scope));
  layout->addWidget(scope);
  window.show();

  continueStartUp(state.get(), scope, plan, env);
  const int status = QApplication::exec();
  return status;
}
