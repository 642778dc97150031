#include "laser/laser_tab.h"

#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "laser/connect_view.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_screen.h"
#include "laser/machine_view.h"
#include "theme.h"

namespace {
bool directUp(LaserController& laser) {
  const auto& c = laser.machine().connection();
  return c.kind == LaserConnectionKind::connected && c.message.isEmpty();
}
}  // namespace

LaserTab::LaserTab(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, OrvaColour::background);
  setPalette(p);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The bridge view takes its place first in this choice when the bridge
  // road lands.
  QObject::connect(&AppScope::read(this).laser(), &LaserController::changed, this, &LaserTab::refresh);
  refresh();
}

void LaserTab::refresh() {
  const bool machine = directUp(AppScope::read(this).laser());
  if (current_ && machine == showingMachine_) return;
  showingMachine_ = machine;
  if (current_) {
    // Deleted later: this often runs inside the old view's own calls.
    current_->hide();
    current_->deleteLater();
  }
  current_ = machine ? static_cast<QWidget*>(new MachineView(this)) : new ConnectView(this);
  layout()->addWidget(current_);
  current_->show();
}

LaserToolbarAction::LaserToolbarAction(QWidget* parent) : QWidget(parent) {
  button_ = new LaserToolbarButton("Disconnect", true, this);
  QObject::connect(&AppScope::read(this).laser(), &LaserController::changed, this, &LaserToolbarAction::refresh);
  refresh();
}

// One size whether the button shows or not: the toolbar places this action
// once, and nothing moves when the connection comes and goes.
QSize LaserToolbarAction::sizeHint() const { return button_->sizeHint(); }

void LaserToolbarAction::resizeEvent(QResizeEvent*) { button_->setGeometry(rect()); }

void LaserToolbarAction::refresh() {
  LaserController& laser = AppScope::read(this).laser();
  const bool up = directUp(laser);
  button_->setVisible(up);
  LaserMachine& machine = laser.machine();
  if (up && !machine.isJobActive())
    button_->setOnTap([&machine] { machine.disconnect(); });
  else
    button_->setOnTap({});
}
