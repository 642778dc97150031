/*
 * Works out what the job cards say about a pending job and how a new one is opened. A job's bounds
 * go through jobPlacementNote(), which shifts them when the job starts at the laser and has
 * bedWarning() compare the result with the bed. openGCode() runs a picker, loads the chosen file
 * and hands the job over through callbacks, so it keeps no state between calls.
 */
#include "laser/job_placement.h"

#include <cmath>

#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "laser/gcode_job_file.h"
#include "laser/number_text.h"

namespace {
// A rectangle that touches the bed's edge within this much still fits.
constexpr double kBedTolerance = 0.01;

QString placementMm(double v) { return numberText(v, 1); }

std::optional<PlacementNoteLine> bedWarning(double left, double top, double width, double height,
                                            std::optional<QSizeF> bed) {
  if (!bed) return std::nullopt;
  // With a bed 400 wide, a right edge at 400.005 still fits and one at 400.02 does not.
  const bool outside = left < -kBedTolerance || top < -kBedTolerance || left + width > bed->width() + kBedTolerance ||
                       top + height > bed->height() + kBedTolerance;
  if (!outside) return std::nullopt;
  return PlacementNoteLine{PlacementNoteLine::Tone::caution, PlacementNoteLine::Icon::warning,
                           QStringLiteral("That's outside this laser's %1 \u00D7 %2 mm bed.")
                               .arg(placementMm(bed->width()), placementMm(bed->height()))};
}
}  // namespace

std::vector<PlacementNoteLine> jobPlacementNote(const PendingJob& job, std::optional<QPointF> laserPosition,
                                                std::optional<QSizeF> bedSize) {
  std::vector<PlacementNoteLine> lines;
  if (job.startsAtLaserPosition) {
    // Without both the position and the bounds there is no rectangle to place, so the bed check is
    // skipped too.
    if (!laserPosition || !job.bounds) {
      lines.push_back({PlacementNoteLine::Tone::caution, PlacementNoteLine::Icon::scope,
                       QStringLiteral("Starts at the laser's position, which isn't known yet.")});
      return lines;
    }
    const auto& b = *job.bounds;
    // Bounds are left, top, width and height, here relative to the laser: a left of 10 with the
    // laser at X50 burns from X60, and a width of 300 then ends at X360, outside a bed 350 wide.
    const double left = b[0] + laserPosition->x(), top = b[1] + laserPosition->y();
    lines.push_back({PlacementNoteLine::Tone::secondary, PlacementNoteLine::Icon::scope,
                     QStringLiteral("Starts at the laser (X%1 Y%2): burns %3 \u00D7 %4 mm from X%5 Y%6. Move the "
                                    "laser to move the job.")
                         .arg(placementMm(laserPosition->x()), placementMm(laserPosition->y()), placementMm(b[2]),
                              placementMm(b[3]), placementMm(left), placementMm(top))});
    if (auto w = bedWarning(left, top, b[2], b[3], bedSize)) lines.push_back(*w);
    return lines;
  }
  if (!job.bounds) return lines;
  const auto& b = *job.bounds;
  lines.push_back({PlacementNoteLine::Tone::caption, PlacementNoteLine::Icon::none,
                   QStringLiteral("Burns %1 \u00D7 %2 mm, from X%3 Y%4")
                       .arg(placementMm(b[2]), placementMm(b[3]), placementMm(b[0]), placementMm(b[1]))});
  if (auto w = bedWarning(b[0], b[1], b[2], b[3], bedSize)) lines.push_back(*w);
  return lines;
}

const std::vector<std::pair<double, QString>>& framePowers() {
  static const std::vector<std::pair<double, QString>> rows = {{0, "Laser off"}, {1, "1 %"}, {2, "2 %"}, {5, "5 %"}};
  return rows;
}

const std::vector<std::pair<double, QString>>& frameSpeeds() {
  static const std::vector<std::pair<double, QString>> rows = {
      {1500, "1500 mm/min"}, {3000, "3000 mm/min"}, {6000, "6000 mm/min"}};
  return rows;
}

QString framePowerChipText(double powerPercent) {
  if (powerPercent == 0) return QStringLiteral("Laser off");
  // Cuts the fraction off instead of rounding: 2.9 gives "2 %".
  return QString::number(static_cast<long long>(std::trunc(powerPercent))) + " %";
}

GCodeFilePicker systemGCodeFilePicker() {
  return [](QWidget* parent) -> QCoro::Task<std::optional<QString>> {
    // On the window, not the screen: the screen may be rebuilt (a lost
    // connection) while the dialog is open. This wait deletes the dialog
    // once it has its answer (the answer arrives queued, so the dialog must
    // still be there for it).
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, QString(), QString(),
                                                   QStringLiteral("G-code (*.gcode *.nc *.gc *.ngc *.tap *.txt)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog that was destroyed in the meantime has cleared the guard; that counts as a cancel.
    if (!dialog) co_return std::nullopt;
    // The deletion waits for the event loop, and nothing suspends before the returns, so the
    // dialog can still be read below.
    dialog->deleteLater();
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog->selectedFiles().front();
  };
}

QCoro::Task<std::optional<QString>> openGCode(QWidget* parent, std::function<void(PendingJob)> setPendingJob,
                                              std::function<void(bool)> setBusy, GCodeFilePicker pick) {
  std::optional<QString> path;
  std::optional<QString> failed;
  try {
    path = co_await pick(parent);
  } catch (const std::exception& e) {
    failed = QString::fromStdString(e.what());
  }
  if (failed) co_return failed;
  // A cancel ends before setBusy() is called, and returns none just as a success does.
  if (!path) co_return std::nullopt;
  setBusy(true);
  std::optional<QString> problem;
  try {
    // The job is handed over only once it has loaded; a throw here skips the next line, which
    // leaves the earlier pending job in place.
    PendingJob job = co_await loadGCodeFile(*path);
    setPendingJob(std::move(job));
  } catch (...) {
    problem = gcodeFileMessage(std::current_exception());
  }
  // Reached after success and failure alike, or the caller would stay busy. A loaded job has been
  // handed over by now, so a rebuild made from this call can show it.
  setBusy(false);
  co_return problem;
}
