#pragma once
// Rows the camera tools' cards share: a spinner with what is under way, and
// an orange warning with the problem.
#include <QString>
#include <QWidget>

QWidget* cameraSpinnerRow(const QString& text, QWidget* parent = nullptr);
QWidget* cameraWarningRow(const QString& text, QWidget* parent = nullptr);
// "ready": the bridge's laser is connected and nobody drives it.
class BridgeController;
bool cameraLaserReady(const BridgeController& bridge);
