#pragma once
// The array sheet: copies of the picked shape in a grid of columns and rows,
// or spread round a circle below it.
#include <QPointF>

#include "json.h"

class ModalSheet;
class QWidget;

// The circle's centre: `radius` millimetres below the centre of the shape's
// bounds (the bed's y axis points up).
QPointF circleCentre(const Json& shape, double radius);

// Opens the sheet over `owner`'s window for `shape` as it is now; "Make"
// picks that shape and makes the copies.
ModalSheet* showArraySheet(QWidget* owner, const Json& shape);
