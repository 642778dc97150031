#include "laser/bridge_host_guard.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "exit_guards.h"
#include "laser/bridge_host.h"
#include "laser_controls.h"

BridgeHostGuard::BridgeHostGuard(BridgeHost& host, QWidget* context)
    : QObject(context), host_(host), context_(context) {
  QPointer<BridgeHostGuard> self(this);
  ExitGuards::instance().add(this, [self]() -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->allowExit();
  });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::commitDataRequest, this, &BridgeHostGuard::sessionEnding);
}

void BridgeHostGuard::sessionEnding() {
  // A dialog now would hold up the logout; the bridge burns on by itself.
  sessionEnding_ = true;
  host_.letGo();
}

QCoro::Task<bool> BridgeHostGuard::allowExit() {
  if (sessionEnding_) co_return true;
  QPointer<BridgeHostGuard> self(this);
  co_await host_.poll();
  if (!self) co_return true;
  // Asked whichever tab is showing: the burn runs whatever the user looks at.
  if (host_.jobActive()) {
    QPointer<QWidget> window = context_->window();
    const bool stop = co_await confirmed(
        window, "Stop and Quit",
        "A job is running on the laser plugged into this computer. Quitting Orva stops it where it is.",
        "Stop the burn and quit?");
    if (!stop || !self) co_return false;
  }
  co_await host_.stop();
  co_return true;
}
