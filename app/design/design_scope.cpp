/*
 * Passes the state and laser controller to the LaserScope base, and finds the underlay by walking
 * up from the asking widget, itself included, to the nearest DesignScope.
 */
#include "design/design_scope.h"

#include <stdexcept>

DesignScope::DesignScope(AppState& state, LaserController& laser, CameraUnderlay& underlay, QWidget* parent)
    : LaserScope(state, laser, parent), underlay_(underlay) {}

CameraUnderlay& DesignScope::underlay(const QWidget* screen) {
  for (const QWidget* at = screen; at; at = at->parentWidget())
    if (auto* scope = qobject_cast<const DesignScope*>(at)) return scope->underlay_;
  // A null `screen` ends here too, as the loop never starts.
  throw std::logic_error("A screen asked for the camera underlay outside the application's scope.");
}
