/*
 * Climbs from a screen through its parent widgets to the nearest scope, so a screen must already
 * be parented when it asks.
 */
#include "app_scope.h"

#include <QMetaObject>

#include <stdexcept>

#include "app_state.h"

namespace {
AppScope* scopeAbove(const QWidget* w) {
  for (const QWidget* at = w; at; at = at->parentWidget())
    if (auto* scope = qobject_cast<AppScope*>(const_cast<QWidget*>(at))) return scope;
  throw std::logic_error("A screen asked for the application state outside the application's scope.");
}
}  // namespace

AppScope::AppScope(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {}

AppState& AppScope::read(const QWidget* screen) { return scopeAbove(screen)->state(); }

AppState& AppScope::of(QWidget* screen) {
  AppState& state = scopeAbove(screen)->state();
  // The flag on the screen keeps repeated calls, say one from every refresh(), from stacking up
  // connections that would each run refresh() again.
  if (!screen->property("orvaScoped").toBool()) {
    screen->setProperty("orvaScoped", true);
    QObject::connect(&state, &AppState::changed, screen,
                     [screen] { QMetaObject::invokeMethod(screen, "refresh", Qt::DirectConnection); });
  }
  return state;
}
