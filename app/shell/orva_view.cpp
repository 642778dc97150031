/*
 * Owns the application's state, laser controller and camera underlay, and builds the screen that
 * works on them. The calls have an order: setUpToolkit(), load(), build(), then start(), which
 * uses the screen build() stored. The screen is handed the objects owned here, so the view must
 * outlive it.
 */
#include "shell/orva_view.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

#include "app_scope.h"
#include "app_state.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "laser/laser_controller.h"
#include "message_box.h"
#include "shell/main_window.h"
#include "shell/orva_version.h"
#include "shell/shell.h"
#include "theme.h"

namespace {
// A start-up failure ends the program with a message rather than an empty window.
void startUpFailed(const std::string& why) {
  const std::string text = "Orva can't start: " + why;
  std::cerr << text << std::endl;
  // These platforms show no windows, so nobody could close the box and exec() would wait forever.
  const QString platform = QGuiApplication::platformName();
  if (platform != "offscreen" && platform != "minimal")
    messageBox(nullptr, "Orva can't start", QString::fromStdString(why), QMessageBox::Ok)->exec();
}
}  // namespace

void OrvaView::setUpToolkit(QApplication& app) {
  QApplication::setApplicationName("Orva");
  QApplication::setOrganizationName("Orva");
  QApplication::setApplicationVersion(ORVA_VERSION_TEXT);
  QGuiApplication::setDesktopFileName("orva");
  QApplication::setWindowIcon(orvaIcon());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyOrvaTheme(app);
}

// Null means the start failed and the user has already been told; the caller only has to end.
std::unique_ptr<OrvaView> OrvaView::load() {
  try {
    return std::unique_ptr<OrvaView>(new OrvaView(AppState::load()));
  } catch (const std::exception& e) {
    startUpFailed(e.what());
    return nullptr;
  }
}

// The controller and the underlay are built from the members before them, so the class must
// declare them in this order.
OrvaView::OrvaView(std::unique_ptr<AppState> state)
    : state_(std::move(state)),
      laser_(std::make_unique<LaserController>(*state_)),
      underlay_(std::make_unique<CameraUnderlay>(*state_, *laser_)),
      env_(processEnvironment()),
      plan_(planStartUp(env_)) {
  if (plan_.laserTab) state_->setTab(AppTab::laser);
}

OrvaView::~OrvaView() = default;

QWidget* OrvaView::build(QWidget* host) {
  auto* scope = new DesignScope(*state_, *laser_, *underlay_, host);
  scope->setObjectName("screen");
  auto* inner = new QVBoxLayout(scope);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new Shell(scope));
  screen_ = scope;
  return scope;
}

void OrvaView::start() {
  if (auto notice = state_->takeStartNotice()) {
    std::cerr << "Orva: " << *notice << std::endl;
    // Opened from the event loop, so the box finds its window already shown.
    QTimer::singleShot(0, screen_, [screen = screen_, text = QString::fromStdString(*notice)] {
      QMessageBox* box = messageBox(screen, "Design set aside", text, QMessageBox::Ok);
      box->setObjectName("setAsideDialog");
      // Unlike exec(), open() returns at once and leaves the event loop running as usual.
      box->open();
    });
  }
  continueStartUp(state_.get(), laser_.get(), screen_, plan_, env_);
}
