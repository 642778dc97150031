#include "laser/laser_tab.h"

#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_host_guard.h"
#include "laser/bridge_view.h"
#include "laser/connect_view.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_scope.h"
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
  LaserController& laser = LaserScope::laser(this);
  guard_ = new BridgeHostGuard(laser.bridgeHost(), this);
  QObject::connect(&laser, &LaserController::changed, this, &LaserTab::refresh);
  refresh();
}

void LaserTab::refresh() {
  LaserController& laser = LaserScope::laser(this);
  BridgeController* bridge = laser.bridge();
  const Shown next = bridge ? Shown::bridge : directUp(laser) ? Shown::machine : Shown::connect;
  // A different bridge controller starts a fresh bridge screen.
  if (current_ && next == shown_ && bridge == shownBridge_) return;
  shown_ = next;
  shownBridge_ = bridge;
  if (current_) {
    // Deleted later: this often runs inside the old view's own calls.
    current_->hide();
    current_->deleteLater();
  }
  if (next == Shown::bridge) current_ = new BridgeView(*bridge, this);
  else if (next == Shown::machine) current_ = new MachineView(this);
  else current_ = new ConnectView(this);
  layout()->addWidget(current_);
  current_->show();
}

LaserToolbarAction::LaserToolbarAction(QWidget* parent) : QWidget(parent) {
  button_ = new LaserToolbarButton("Disconnect", true, this);
  button_->setObjectName("toolbarButton");
  QObject::connect(&LaserScope::laser(this), &LaserController::changed, this, &LaserToolbarAction::refresh);
  refresh();
}

// One size whether the button shows or not: the toolbar places this action
// once, and nothing moves when the connection comes and goes.
QSize LaserToolbarAction::sizeHint() const { return button_->sizeHint(); }

void LaserToolbarAction::resizeEvent(QResizeEvent*) { button_->setGeometry(rect()); }

void LaserToolbarAction::refresh() {
  LaserController& laser = LaserScope::laser(this);
  const bool bridge = laser.bridge() != nullptr;
  const bool up = bridge || directUp(laser);
  // Dropping a bridge sends it nothing: a job there burns on.
  button_->setDestructive(!bridge);
  button_->setVisible(up);
  LaserMachine& machine = laser.machine();
  if (bridge) button_->setOnTap([&laser] { laser.disconnectBridge(); });
  else if (up && !machine.isJobActive()) button_->setOnTap([&machine] { machine.disconnect(); });
  else button_->setOnTap({});
}
