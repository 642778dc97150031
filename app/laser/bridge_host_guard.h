#pragma once
// Asks before the application quits while the laser plugged into this
// computer burns, and stops the local bridge on an agreed quit. When the
// desktop session ends the burn is left running on the bridge and the
// program just goes.
#include <QCoro/QCoroTask>
#include <QObject>

class BridgeHost;
class QWidget;

class BridgeHostGuard : public QObject {
  Q_OBJECT
 public:
  // Asked on every exit request for as long as `context` lives.
  BridgeHostGuard(BridgeHost& host, QWidget* context);

  // True: the application may exit.
  QCoro::Task<bool> allowExit();
  void sessionEnding();

 private:
  BridgeHost& host_;
  QWidget* context_;
  bool sessionEnding_ = false;
};
