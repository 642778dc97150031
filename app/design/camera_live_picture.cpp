/*
 * Wraps a camera picture in a Watching widget, with both given the same camera from the bridge.
 */
#include "design/camera_live_picture.h"

#include "laser/bridge_controller.h"
#include "laser/camera_feed.h"
#include "laser/camera_picture.h"
#include "laser/watching.h"

QWidget* cameraLivePicture(BridgeController& bridge, QWidget* parent) {
  auto* picture = new CameraPicture(bridge.camera(), 12);
  picture->setObjectName("cameraLivePicture");
  return new Watching(bridge.camera(), picture, parent);
}
