/*
 * Holds one callback for the whole process in a function-local static, made on first use; while it
 * is empty, opening shows a message instead.
 */
#include "laser/camera_line_up.h"

#include "laser_controls.h"

namespace {
CameraLineUp& lineUp() {
  static CameraLineUp open;
  return open;
}
}  // namespace

void setCameraLineUp(CameraLineUp open) { lineUp() = std::move(open); }

void openCameraLineUp(QWidget* context, BridgeController& bridge) {
  if (lineUp()) lineUp()(context, bridge);
  else showProblem(context, std::optional<QString>("Lining up the camera isn't part of this copy of Orva."));
}
