#pragma once
// Icons drawn from the SVG drawings compiled into the application, each named
// by its path under ":/icons/" without ".svg" ("laser/flame"). A drawing's
// "currentColor" takes the colour asked for at paint time, so one drawing
// serves every colour; a colour's alpha fades the whole drawing.
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Draws the drawing into `target`, its own square grid scaled to fit.
void paintSvgIcon(QPainter& painter, const QString& name, const QRectF& target, const QColor& colour);

// The drawing as an icon of `size` points, at one and two pixels per point.
QIcon svgIcon(const QString& name, int size, const QColor& colour);
