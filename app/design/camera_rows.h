#pragma once
// What the camera tools' cards share: a row with a spinner and what is under
// way, a row with an orange warning and the problem, and whether the laser
// is free for them.
#include <QString>
#include <QWidget>

class BridgeController;

QWidget* cameraSpinnerRow(const QString& text, QWidget* parent = nullptr);
QWidget* cameraWarningRow(const QString& text, QWidget* parent = nullptr);
// The bridge's laser is connected and nobody drives it (no job, no raw-port client).
bool cameraLaserReady(const BridgeController& bridge);
