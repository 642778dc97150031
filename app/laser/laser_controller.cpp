#include "laser/laser_controller.h"

#include <stdexcept>

#include "app_state.h"
#include "laser/bridge_host.h"
#include "laser/direct_road.h"
#include "laser/keep_awake.h"
#include "laser/laser_machine.h"

namespace {
std::optional<std::string> text(const std::optional<QString>& message) {
  if (!message) return std::nullopt;
  return message->toStdString();
}

// The state owns the one controller but sits below this layer: it is made here.
[[maybe_unused]] const bool installed = AppState::installLaser([](AppState& app) {
  return AppState::Owned<LaserController>(new LaserController(app), [](LaserController* c) { delete c; });
});
}  // namespace

LaserController::LaserController(AppState& app)
    : LaserController(app, std::make_unique<LaserMachine>(), std::make_unique<KeepAwake>()) {}

LaserController::LaserController(AppState& app, std::unique_ptr<LaserMachine> machine,
                                 std::unique_ptr<KeepAwake> keepAwake)
    : app_(app),
      machine_(std::move(machine)),
      bridgeHost_(std::make_unique<BridgeHost>(app.folder(), app.prefs())),
      keepAwake_(std::move(keepAwake)) {
  QObject::connect(machine_.get(), &LaserMachine::changed, this, &LaserController::machineChanged);
}

LaserController::~LaserController() {
  // The machine goes after this object: it must not call back into it.
  QObject::disconnect(machine_.get(), nullptr, this, nullptr);
  keepAwake_->set(false);
}

void LaserController::machineChanged() {
  keepAwake_->set(machine_->isJobActive());
  emit changed();
}

bool LaserController::isConnected() const { return DirectRoad::isConnected(*machine_); }
std::optional<QPointF> LaserController::laserPosition() const { return DirectRoad::laserPosition(*machine_); }
std::optional<QSizeF> LaserController::bedSize() const { return DirectRoad::bedSize(*machine_); }
std::optional<double> LaserController::maxPower() const { return DirectRoad::maxPower(*machine_); }
std::optional<double> LaserController::rapidRate() const { return DirectRoad::rapidRate(*machine_); }
std::optional<double> LaserController::acceleration() const { return DirectRoad::acceleration(*machine_); }
std::optional<double> LaserController::zRapidRate() const { return DirectRoad::zRapidRate(*machine_); }
std::optional<double> LaserController::zAcceleration() const { return DirectRoad::zAcceleration(*machine_); }

QCoro::Task<> LaserController::refresh() { co_return; }

QCoro::Task<std::optional<std::string>> LaserController::readSettings() {
  co_return text(co_await DirectRoad::readSettings(*machine_));
}

QCoro::Task<std::optional<std::string>> LaserController::runFrame(std::vector<std::string> lines) {
  co_return text(DirectRoad::runFrame(*machine_, lines));
}

QCoro::Task<> LaserController::useBridge(std::string, int) {
  throw std::runtime_error("This copy of Orva can't connect to a bridge yet.");
  co_return;
}

std::optional<std::pair<std::string, int>> LaserController::parseLast(const std::string& value) {
  const auto blank = value.find(' ');
  if (blank == std::string::npos || value.find(' ', blank + 1) != std::string::npos) return std::nullopt;
  const std::string host = value.substr(0, blank), port = value.substr(blank + 1);
  if (host.empty() || port.empty() || port.size() > 9) return std::nullopt;
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  return std::make_pair(host, std::stoi(port));
}

QCoro::Task<> LaserController::reconnectLast() {
  if (bridge() || isConnected()) co_return;
  auto last = app_.prefs().text("bridge.last");
  if (!last) co_return;
  auto target = parseLast(*last);
  if (!target) co_return;
  reconnecting_ = true;
  emit changed();
  try {
    co_await useBridge(target->first, target->second);
  } catch (...) {
    // The user sees the connect view and can pick a bridge there.
  }
  reconnecting_ = false;
  emit changed();
}

void LaserController::disconnectBridge() {
  app_.prefs().set("bridge.last", nullptr);
  emit changed();
}
