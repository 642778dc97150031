#pragma once
// The rules behind the job cards' shared controls: opening a G-code file as
// the pending job, the note on where a pending job burns and whether it fits
// the bed, and the frame settings' tables. The widgets draw what these say.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include "pending_job.h"

class QWidget;

// One line of the placement note.
struct PlacementNoteLine {
  enum class Tone { caution, secondary, caption };  // orange #FF9500; grey note; grey 12-point text
  enum class Icon { none, scope, warning };
  Tone tone = Tone::secondary;
  Icon icon = Icon::none;
  QString text;
  friend bool operator==(const PlacementNoteLine&, const PlacementNoteLine&) = default;
};

// The note's lines, top to bottom; empty when there is nothing to say.
std::vector<PlacementNoteLine> jobPlacementNote(const PendingJob& job, std::optional<QPointF> laserPosition,
                                                std::optional<QSizeF> bedSize);

// The frame settings menu's rows, in order: value → label.
const std::vector<std::pair<double, QString>>& framePowers();  // percent
const std::vector<std::pair<double, QString>>& frameSpeeds();  // mm/min
// The power chip: "Laser off" at 0, else the whole percent and " %".
QString framePowerChipText(double powerPercent);

// Picks one file; none when the user cancels. Throws when the dialog fails.
// Asynchronous: the dialog never runs an event loop of its own, in which the
// screen that asked could be deleted under it.
using GCodeFilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
GCodeFilePicker systemGCodeFilePicker();

// Lets the user pick a G-code file and makes it the pending job; none or a
// sentence. The previous pending job stays when loading fails.
QCoro::Task<std::optional<QString>> openGCode(QWidget* parent, std::function<void(PendingJob)> setPendingJob,
                                              std::function<void(bool)> setBusy,
                                              GCodeFilePicker pick = systemGCodeFilePicker());
