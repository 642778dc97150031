#pragma once
// G-code that did not come from the design editor: a file the user picks
// becomes a pending job, framing G-code traces a job's outline or box, and a
// job anchored at the laser's position is moved to where the head is now.
// The engine does all G-code analysis; loading and placing run on a
// background worker so a large file never stalls the screens.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include "pending_job.h"

// The header line of G-code whose coordinates are relative to the laser.
inline constexpr const char* kLaserPositionHeader = "; Orva origin: laser position";

// Reads, decodes and analyses the file on a worker. Raises the engine's
// EngineError, or std::filesystem::filesystem_error when the file can't be read.
QCoro::Task<PendingJob> loadGCodeFile(QString path);

// The job name for a path: the part behind the last "\" or "/".
QString gcodeJobName(const QString& path);

// A sentence for the user about a failed load.
QString gcodeFileMessage(const std::exception& error);
QString gcodeFileMessage(std::exception_ptr error);

// The engine's framing lines for the job, or none when it can't be framed
// (no bounds, or a laser-position job while the position is unknown). `power`
// is a fraction of 1, `maxS` the S value of full power. Raises EngineError.
std::optional<std::vector<std::string>> frameLines(const PendingJob& job, std::optional<QSizeF> bedSize, bool outline,
                                                   std::optional<QPointF> laserPosition, double feed, double maxS,
                                                   double power);

// The job ready to stream: unchanged when it is placed on the bed, else moved
// to the laser's position on a worker; none when that position is unknown.
QCoro::Task<std::optional<PendingJob>> readyAt(PendingJob job, std::optional<QPointF> laserPosition);
