#pragma once
// The one object through which the application reaches "the laser", whichever
// road is in use: the direct machine or a bridge. It answers the questions the
// design editor and the camera tools ask and offers the few laser actions used
// outside the laser tab. One `changed()` signal tells every change.
//
// The direct road's machine is always here; a bridge, when one is chosen,
// answers first.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppState;
class BridgeBrowser;
class BridgeHost;
class BridgeController;
class KeepAwake;
class LaserMachine;

class LaserController : public QObject {
  Q_OBJECT

 public:
  explicit LaserController(AppState& app);
  // Tests pass their own machine (shorter waits) and keep-awake switch.
  LaserController(AppState& app, std::unique_ptr<LaserMachine> machine, std::unique_ptr<KeepAwake> keepAwake);
  ~LaserController() override;

  BridgeHost& bridgeHost() { return *bridgeHost_; }
  BridgeBrowser& browser() { return *browser_; }
  LaserMachine& machine() { return *machine_; }
  const LaserMachine& machine() const { return *machine_; }
  const KeepAwake& keepAwake() const { return *keepAwake_; }
  // The current bridge controller while connected to a bridge, else nothing.
  BridgeController* bridge() const { return bridge_; }
  bool reconnecting() const { return reconnecting_; }

  bool isConnected() const;
  std::optional<QPointF> laserPosition() const;
  std::optional<QSizeF> bedSize() const;
  std::optional<double> maxPower() const;
  std::optional<double> rapidRate() const;
  std::optional<double> acceleration() const;
  // The Z axis's own, for the time estimate of jobs lowered per pass.
  std::optional<double> zRapidRate() const;
  std::optional<double> zAcceleration() const;

  QCoro::Task<> refresh();
  // Nothing when the laser's travel is known, else a message for the user.
  QCoro::Task<std::optional<std::string>> readSettings();
  // Runs framing G-code: nothing, or a message for the user.
  QCoro::Task<std::optional<std::string>> runFrame(std::vector<std::string> lines);

  // Connects to a bridge; raises the connection error.
  QCoro::Task<> useBridge(std::string host, int port);
  QCoro::Task<> useLocalBridge();
  bool isLocal(const std::string& host, int port) const;
  // At start-up: the bridge of the preference "bridge.last", errors swallowed.
  QCoro::Task<> reconnectLast();
  void disconnectBridge();

  // "bridge.last" as host and port, when it splits into exactly those two.
  static std::optional<std::pair<std::string, int>> parseLast(const std::string& value);

 signals:
  void changed();

 private:
  void machineChanged();
  void dropBridge();

  AppState& app_;
  std::unique_ptr<LaserMachine> machine_;
  std::unique_ptr<BridgeBrowser> browser_;
  std::unique_ptr<BridgeHost> bridgeHost_;
  BridgeController* bridge_ = nullptr;
  std::unique_ptr<KeepAwake> keepAwake_;
  bool reconnecting_ = false;
};
