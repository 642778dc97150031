#pragma once
// What the laser controller answers and does in direct mode, where it has
// only the direct machine to go on. The controller calls these while no
// bridge is chosen (and the getters also as the fallback in bridge mode).

#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include "pending_job.h"

class LaserMachine;

namespace DirectRoad {

// The power scale of framing on the laser tab when the laser never reports one.
inline constexpr double kDefaultPowerScale = 1000;

bool isConnected(const LaserMachine& machine);
// The head's work position (x, y); none before the first status.
std::optional<QPointF> laserPosition(const LaserMachine& machine);
std::optional<QSizeF> bedSize(const LaserMachine& machine);        // $130 × $131
std::optional<double> maxPower(const LaserMachine& machine);       // $30
std::optional<double> rapidRate(const LaserMachine& machine);      // $110
std::optional<double> acceleration(const LaserMachine& machine);   // $120
std::optional<double> zRapidRate(const LaserMachine& machine);     // $112
std::optional<double> zAcceleration(const LaserMachine& machine);  // $122

// None once the bed size is known, else a sentence.
QCoro::Task<std::optional<QString>> readSettings(LaserMachine& machine);

// Streams framing lines as the job "Frame"; none or a sentence.
std::optional<QString> runFrame(LaserMachine& machine, const std::vector<std::string>& lines);

// The laser's own power scale for framing at `power` (a fraction of 1). A
// burning frame must never go out on a guessed scale while the laser could
// tell the real one, so with the scale unknown the settings are read first;
// none only when the laser does not report $30 at all.
QCoro::Task<std::optional<double>> powerScaleForFraming(LaserMachine& machine, double power);

// Frames the pending job from the laser tab: power in percent of the laser's
// scale (1000 when it reports none), feed in mm/min. None or a sentence.
QCoro::Task<std::optional<QString>> frameJob(LaserMachine& machine, const PendingJob& job, bool outline,
                                             double powerPercent, double feed);

// Places the pending job (at the head when it asks for that) and starts it.
// None or a sentence.
QCoro::Task<std::optional<QString>> startPendingJob(LaserMachine& machine, PendingJob job);

}  // namespace DirectRoad
