#pragma once
// The camera tools' own icons, painted in code like the rest.
#include <QColor>
#include <QIcon>

enum class CameraIcon { viewfinder, dashedFrame, fullScreen, crosshair, dotGrid, clear };

QIcon cameraIcon(CameraIcon kind, int size, const QColor& colour);
