#pragma once
// The live camera picture the line-up shows, watched while it is on screen.
#include <QWidget>

class BridgeController;

QWidget* cameraLivePicture(BridgeController& bridge, QWidget* parent = nullptr);
