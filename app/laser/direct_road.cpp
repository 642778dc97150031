/*
 * Answers from the direct machine what the laser controller asks, and turns framing and the
 * pending job into jobs on that machine. frameJob() finds the power scale, builds the lines and
 * passes them to runFrame(), while startPendingJob() places its job and starts it itself. The
 * actions give none on success and a sentence to show when they are refused. After waiting, a
 * coroutine checks that the machine still exists before it uses it again.
 */
#include "laser/direct_road.h"

#include <QPointer>

#include "engine.h"
#include "laser/gcode_job_file.h"
#include "laser/laser_machine.h"

namespace DirectRoad {

namespace {
const char* const kConnectFirst = "Connect to the laser on the Laser tab first.";
const char* const kNotReadyToFrame = "The laser isn't ready to frame.";
}  // namespace

bool isConnected(const LaserMachine& machine) { return machine.isConnected(); }

std::optional<QPointF> laserPosition(const LaserMachine& machine) {
  if (!machine.position()) return std::nullopt;
  return QPointF(machine.position()->x, machine.position()->y);
}

std::optional<QSizeF> bedSize(const LaserMachine& machine) { return machine.bedSize(); }
std::optional<double> maxPower(const LaserMachine& machine) { return machine.maxSpindle(); }
std::optional<double> rapidRate(const LaserMachine& machine) { return machine.maxRate(); }
std::optional<double> acceleration(const LaserMachine& machine) { return machine.acceleration(); }
std::optional<double> zRapidRate(const LaserMachine& machine) { return machine.zMaxRate(); }
std::optional<double> zAcceleration(const LaserMachine& machine) { return machine.zAcceleration(); }

QCoro::Task<std::optional<QString>> readSettings(LaserMachine& machine) {
  if (!machine.isConnected()) co_return QString(kConnectFirst);
  co_return co_await machine.readSettings();
}

std::optional<QString> runFrame(LaserMachine& machine, const std::vector<std::string>& lines) {
  if (!machine.isConnected()) return QString(kConnectFirst);
  // Only CommandError, the machine's refusal, becomes a sentence here; other exceptions pass to
  // the caller.
  try {
    machine.startJob(QStringLiteral("Frame"), lines);
  } catch (const CommandError&) {
    return QString(kNotReadyToFrame);
  }
  return std::nullopt;
}

QCoro::Task<std::optional<double>> powerScaleForFraming(LaserMachine& machine, double power) {
  if (auto known = machine.maxSpindle()) co_return known;
  // A frame at zero power needs no scale, and the settings are left unread during a job.
  if (power > 0 && machine.isConnected() && !machine.isJobActive()) {
    QPointer<LaserMachine> alive(&machine);
    (void)co_await machine.readSettings();
    if (!alive) co_return std::nullopt;
  }
  co_return machine.maxSpindle();
}

// The job is held by reference across the wait, so the caller must keep it alive until the task
// ends.
QCoro::Task<std::optional<QString>> frameJob(LaserMachine& machine, const PendingJob& job, bool outline,
                                             double powerPercent, double feed) {
  QPointer<LaserMachine> alive(&machine);
  const double power = powerPercent / 100;
  // None can also mean the machine was destroyed during the wait; the 1000 taken then goes unused,
  // because the next line returns.
  const double maxS = (co_await powerScaleForFraming(machine, power)).value_or(kDefaultPowerScale);
  if (!alive) co_return QString(kNotReadyToFrame);
  std::optional<std::vector<std::string>> lines;
  try {
    lines = frameLines(job, machine.bedSize(), outline, laserPosition(machine), feed, maxS, power);
  } catch (const std::exception& e) {
    co_return QString::fromStdString(e.what());
  }
  if (!lines) co_return QStringLiteral("Orva doesn't know where the laser is yet.");
  co_return runFrame(machine, *lines);
}

QCoro::Task<std::optional<QString>> startPendingJob(LaserMachine& machine, PendingJob job) {
  QPointer<LaserMachine> alive(&machine);
  std::optional<PendingJob> ready;
  try {
    // The position is read once, before the wait, so a head that moves meanwhile does not shift
    // the job's place.
    ready = co_await readyAt(std::move(job), laserPosition(machine));
  } catch (const std::exception& e) {
    co_return QString::fromStdString(e.what());
  }
  if (!ready) co_return QStringLiteral("Orva doesn't know where the laser is yet, so it can't place the job there.");
  if (!alive) co_return QStringLiteral("The laser isn't ready for a job.");
  try {
    machine.startJob(QString::fromStdString(ready->name), std::move(ready->lines));
  } catch (const CommandError&) {
    co_return QStringLiteral("The laser isn't ready for a job.");
  }
  co_return std::nullopt;
}

}  // namespace DirectRoad
