#include "design/camera_live_picture.h"

#include <QLabel>

#include "laser/bridge_controller.h"
#include "theme.h"

// Until the bridge's camera feed reaches this layer, a quiet placeholder of
// the picture's 4:3 shape stands where the live picture goes.
QWidget* cameraLivePicture(BridgeController&, QWidget* parent) {
  auto* box = new QLabel("Camera", parent);
  box->setObjectName("cameraLivePicture");
  box->setAlignment(Qt::AlignCenter);
  box->setMinimumHeight(200);
  box->setStyleSheet(QString("background: #1C1C1E; color: %1; border-radius: 12px;").arg(OrvaColour::secondaryText.name()));
  return box;
}
