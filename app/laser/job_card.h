#pragma once
// The job card of both laser screens: its head ("Ready to burn" with a green
// border, or the plain "Job"), a running job's progress, and without one the
// file to open or the pending job with Start burn, framing and another file.
// The screen rebuilds it whole on each change and says what goes in; the
// card opens files itself.

#include <functional>
#include <optional>

#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include "laser/frame_button.h"
#include "laser_controls.h"
#include "pending_job.h"

class JobCard : public LaserCard {
  Q_OBJECT
 public:
  // `rebuild` is the screen's: the card asks for it when a picked file
  // starts and stops being read.
  explicit JobCard(std::function<void()> rebuild, QWidget* parent = nullptr);

  // Drops the old rows, which carry the property "gone" from then on, and
  // puts in the head.
  void restart(bool ready);
  // Shows the rebuilt rows at once (see showCardColumn).
  void showRows();

  QLabel* addText(const QString& text, int size, QFont::Weight weight, const QColor& colour);
  // The progress bar, and under it the lines done of all with `time` at the right.
  void addProgress(long long done, long long total, const QString& time);
  // "Pause" for a running job, "Resume" for a paused one; without an action
  // while `onTap` is empty.
  void addPause(std::function<void()> onTap);
  void addResume(std::function<void()> onTap);
  void addSpinner(const QString& text);

  // What the card offers while no job runs.
  struct NextJob {
    const PendingJob* pending = nullptr;
    std::optional<QPointF> laserPosition;
    std::optional<QSizeF> bedSize;
    QString constantPowerNote;    // under a file that burns with M3
    std::function<void()> start;  // Start burn, which asks first
    bool canStart = true;         // framing too, for a job with bounds
    std::function<void()> frame;
  };
  // "Opening…" while a file is read; "Open G-code…" without a pending job;
  // else the pending job's name, lines and placement, the M3 note, Start
  // burn, the framing control and "Choose another file…".
  void addNextJob(const NextJob& next);

  // The tappable part with that label, the framing control and the texts,
  // among the rows of the last build only.
  QWidget* control(const QString& label) const;
  FrameButton* frameButton() const;
  QStringList texts() const;

 private:
  bool current(const QWidget* w) const;
  void openFile();

  std::function<void()> rebuild_;
  bool opening_ = false;
};
