#include "laser/laser_controller.h"

#include <stdexcept>

#include "app_state.h"
#include "laser/bridge_host.h"

namespace {
constexpr const char* kNotConnected = "Connect to the laser on the Laser tab first.";
}

LaserController::LaserController(AppState& app)
    : app_(app), bridgeHost_(std::make_unique<BridgeHost>(app.folder(), app.prefs())) {}

LaserController::~LaserController() = default;

bool LaserController::isConnected() const { return false; }
std::optional<QPointF> LaserController::laserPosition() const { return std::nullopt; }
std::optional<QSizeF> LaserController::bedSize() const { return std::nullopt; }
std::optional<double> LaserController::maxPower() const { return std::nullopt; }
std::optional<double> LaserController::rapidRate() const { return std::nullopt; }
std::optional<double> LaserController::acceleration() const { return std::nullopt; }

QCoro::Task<> LaserController::refresh() { co_return; }

QCoro::Task<std::optional<std::string>> LaserController::readSettings() {
  co_return std::string(kNotConnected);
}

QCoro::Task<std::optional<std::string>> LaserController::runFrame(std::vector<std::string>) {
  co_return std::string(kNotConnected);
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
