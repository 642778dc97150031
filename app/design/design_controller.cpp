/*
 * Stores the new tool or inspector flag before emitting `changed()`, so listeners read the new
 * value.
 */
#include "design/design_controller.h"

void DesignController::setTool(DesignTool tool) {
  tool_ = tool;
  emit changed();
}

void DesignController::toggleInspector() {
  showInspector_ = !showInspector_;
  emit changed();
}
