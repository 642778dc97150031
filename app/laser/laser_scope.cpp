/*
 * Walks from a screen up its parent chain, the screen itself included, and hands out the
 * controller held by the nearest scope.
 */
#include "laser/laser_scope.h"

#include <stdexcept>

LaserScope::LaserScope(AppState& state, LaserController& laser, QWidget* parent)
    : AppScope(state, parent), laser_(laser) {}

LaserController& LaserScope::laser(const QWidget* screen) {
  for (const QWidget* at = screen; at; at = at->parentWidget())
    if (auto* scope = qobject_cast<const LaserScope*>(at)) return scope->laser_;
  throw std::logic_error("A screen asked for the laser outside the application's scope.");
}
