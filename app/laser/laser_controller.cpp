/*
 * Answers questions about the laser from a connected bridge or the direct machine, and sends
 * actions down whichever road is in use. bridge_ is the switch: it is set only once a
 * BridgeController has connected, and dropBridge clears it. useBridge completes the new connection
 * before it drops the old one, so a failed attempt leaves the present road as it was. Changes of
 * either road end in changed(); the machine's pass through machineChanged, which first updates the
 * keep-awake hold.
 */
#include "laser/laser_controller.h"

#include <stdexcept>

#include <QPointer>

#include "app_state.h"
#include "laser/bridge_browser.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_host.h"
#include "laser/direct_road.h"
#include "laser/keep_awake.h"
#include "laser/laser_machine.h"

namespace {
std::optional<std::string> text(const std::optional<QString>& message) {
  if (!message) return std::nullopt;
  return message->toStdString();
}
}  // namespace

LaserController::LaserController(AppState& app)
    : LaserController(app, std::make_unique<LaserMachine>(), std::make_unique<KeepAwake>()) {}

LaserController::LaserController(AppState& app, std::unique_ptr<LaserMachine> machine,
                                 std::unique_ptr<KeepAwake> keepAwake)
    : app_(app),
      machine_(std::move(machine)),
      browser_(std::make_unique<BridgeBrowser>()),
      bridgeHost_(std::make_unique<BridgeHost>(app.folder(), app.prefs())),
      keepAwake_(std::move(keepAwake)) {
  QObject::connect(machine_.get(), &LaserMachine::changed, this, &LaserController::machineChanged);
}

LaserController::~LaserController() {
  // The machine goes after this object: it must not call back into it.
  QObject::disconnect(machine_.get(), nullptr, this, nullptr);
  dropBridge();
  keepAwake_->set(false);
}

void LaserController::machineChanged() {
  keepAwake_->set(machine_->isJobActive());
  emit changed();
}

namespace {
// The bridge's own report of the laser's settings, when it has one.
const MachineInfo* bridgeInfo(const BridgeController* bridge) {
  // There may be no bridge, no status yet, or a status without the machine's settings. The pointer
  // reaches into the bridge's status, so use it at once and don't keep it across a wait.
  if (!bridge || !bridge->status() || !bridge->status()->machine.machine) return nullptr;
  return &*bridge->status()->machine.machine;
}
}  // namespace

bool LaserController::isConnected() const { return bridge_ || DirectRoad::isConnected(*machine_); }

// With a bridge in use its report alone counts: a missing status or fewer than two coordinates
// gives nothing, never the direct machine's position.
std::optional<QPointF> LaserController::laserPosition() const {
  if (!bridge_) return DirectRoad::laserPosition(*machine_);
  const auto& s = bridge_->status();
  if (!s || !s->machine.status || s->machine.status->wpos.size() < 2) return std::nullopt;
  return QPointF(s->machine.status->wpos[0], s->machine.status->wpos[1]);
}

// Unlike the position, a travel the bridge doesn't know falls back to the direct machine's.
std::optional<QSizeF> LaserController::bedSize() const {
  if (const auto* info = bridgeInfo(bridge_))
    if (auto bed = info->bedSize()) return bed;
  return DirectRoad::bedSize(*machine_);
}

std::optional<double> LaserController::maxPower() const {
  if (const auto* info = bridgeInfo(bridge_); info && info->maxPower) return info->maxPower;
  return DirectRoad::maxPower(*machine_);
}

std::optional<double> LaserController::rapidRate() const {
  if (const auto* info = bridgeInfo(bridge_); info && info->maxRate) return info->maxRate;
  return DirectRoad::rapidRate(*machine_);
}

std::optional<double> LaserController::acceleration() const {
  if (const auto* info = bridgeInfo(bridge_); info && info->acceleration) return info->acceleration;
  return DirectRoad::acceleration(*machine_);
}

// The bridge reports no Z axis; only the direct machine reads $112 and $122.
std::optional<double> LaserController::zRapidRate() const { return DirectRoad::zRapidRate(*machine_); }
std::optional<double> LaserController::zAcceleration() const { return DirectRoad::zAcceleration(*machine_); }

QCoro::Task<> LaserController::refresh() {
  if (bridge_) co_await QPointer<BridgeController>(bridge_)->refresh();
}

QCoro::Task<std::optional<std::string>> LaserController::readSettings() {
  if (!bridge_) co_return text(co_await DirectRoad::readSettings(*machine_));
  co_await bridge_->refresh();
  // Looks at the bridge's own report, not at bedSize(), which could answer with the direct
  // machine's travel and hide that the bridge has none.
  if (const auto* info = bridgeInfo(bridge_); info && info->bedSize()) co_return std::nullopt;
  co_return "The bridge hasn't read the laser's travel ($130/$131) yet. Is the laser connected to it?";
}

QCoro::Task<std::optional<std::string>> LaserController::runFrame(std::vector<std::string> lines) {
  if (bridge_) co_return co_await bridge_->run("Frame", std::move(lines));
  co_return text(DirectRoad::runFrame(*machine_, lines));
}

bool LaserController::isLocal(const std::string& host, int port) const {
  return (host == "127.0.0.1" || host == "localhost") && port == bridgeHost_->port() && bridgeHost_->settings().usb;
}

QCoro::Task<> LaserController::useLocalBridge() { co_await useBridge("127.0.0.1", bridgeHost_->port()); }

QCoro::Task<> LaserController::useBridge(std::string host, int port) {
  const bool local = isLocal(host, port);
  // The wait and the connection can each outlast this object; self is null then, and no member may
  // be touched.
  QPointer<LaserController> self(this);
  if (local) co_await bridgeHost_->whenReady();  // tried either way
  if (!self) co_return;
  // Until bridge_ takes it over, next belongs to this coroutine, so each early way out has to
  // dispose of it and delete it.
  auto* next = new BridgeController(host, local, port);
  try {
    co_await next->connect();
  } catch (...) {
    next->dispose();
    next->deleteLater();
    throw;
  }
  if (!self) {
    next->dispose();
    next->deleteLater();
    co_return;
  }
  dropBridge();
  bridge_ = next;
  QObject::connect(bridge_, &BridgeController::changed, this, &LaserController::changed);
  const std::string name = bridge_->status() ? bridge_->status()->bridge.name : host;
  if (auto profile = app_.profileForBridge(name)) {
    const std::string id = profile->value("id", "");
    if (id != app_.currentID()) app_.useProfile(id);
  }
  // Written only after a successful connection, in the one-blank form that parseLast splits again.
  app_.prefs().set("bridge.last", host + " " + std::to_string(port));
  emit changed();
}

void LaserController::dropBridge() {
  if (!bridge_) return;
  BridgeController* old = bridge_;
  // Cleared before dispose(), so that whatever it wakes already sees no bridge. Emitting changed()
  // is left to the caller.
  bridge_ = nullptr;
  QObject::disconnect(old, nullptr, this, nullptr);
  // Requests in flight wake now and find it disposed; it goes once they have.
  old->dispose();
  old->deleteLater();
}

// For "localhost 8080" the blank is at 9, which gives the host "localhost" and the port 8080; a
// second blank refuses the value.
std::optional<std::pair<std::string, int>> LaserController::parseLast(const std::string& value) {
  const auto blank = value.find(' ');
  if (blank == std::string::npos || value.find(' ', blank + 1) != std::string::npos) return std::nullopt;
  const std::string host = value.substr(0, blank), port = value.substr(blank + 1);
  // Nine digits at most, each checked below, keep std::stoi within int: 999999999 fits, while a
  // tenth digit could overflow and throw.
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

// Clears the remembered bridge as well; the destructor calls dropBridge alone, so closing while
// connected keeps it for reconnectLast.
void LaserController::disconnectBridge() {
  dropBridge();
  app_.prefs().set("bridge.last", nullptr);
  emit changed();
}
