#pragma once
// The bridge screen's way into the camera line-up. The line-up belongs to the
// camera tools, a layer above the laser tab, which hands it in once at
// start-up; until then the camera card says it can't be opened.
#include <functional>

class BridgeController;
class QWidget;

using CameraLineUp = std::function<void(QWidget* context, BridgeController& bridge)>;

void setCameraLineUp(CameraLineUp open);
void openCameraLineUp(QWidget* context, BridgeController& bridge);
