#pragma once
// The offset outline sheet: a new outline round the picked shape, a distance
// outward or inward; the shape itself stays.
#include <QString>

#include <functional>
#include <optional>
#include <string>

class ModalSheet;
class QWidget;

// The distance "offsetCopy" takes: negative for an inward outline.
double offsetDistance(double distance, bool inward);
// What the user is told when an offset added no shape. An inward outline
// vanishes when the shape is too thin for it; an outward one can only have
// been refused, and the engine's sentence says why.
std::string offsetProblem(double distance, bool inward, const std::optional<std::string>& refusal);

// Opens the sheet over `owner`'s window; "Make" offsets the engine's
// selection and tells `onProblem` when no outline came of it.
ModalSheet* showOffsetSheet(QWidget* owner, std::function<void(const QString&)> onProblem);
