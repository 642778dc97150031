/*
 * Builds the cards of the laser screen once and then redraws them from the LaserMachine's current
 * state. The controller's changed signal drives refresh(), which updates the STOP button and the
 * job, status, move and console parts; a periodic tick covers what changes with the clock alone.
 * Taps go the other way, to the machine, and a jog, job or typed command refused with a
 * CommandError ends in a message to the user. The view keeps little state of its own: stopping_
 * marks a stop in progress, and lastSeen_ holds the console count up to which lines were appended.
 */
#include "laser/machine_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app_scope.h"
#include "app_state.h"
#include "fmt.h"
#include "grbl/codes.h"
#include "laser/gcode_job_file.h"
#include "laser/job_card.h"
#include "laser/job_placement.h"
#include "laser/jog_card.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_scope.h"
#include "laser/laser_screen.h"
#include "laser/status_card.h"
#include "laser_controls.h"

namespace {
const char* const kBusy = "The laser is busy running a job.";
const char* const kConstantPower =
    "This file uses M3 (constant power). If the laser stalls — a dropped connection, say — it keeps burning one "
    "spot. M4 is safer.";

QString g(long long n) { return QString::fromStdString(grouped(n)); }

// An empty status is a normal input and gives the waiting text. The switch has no default, which
// lets compilers warn when a kind is added without a look here; the last return covers a value
// outside the listed kinds.
std::pair<QString, QColor> stateLook(const std::optional<GrblStatus>& status) {
  if (!status) return {QString::fromUtf8("Waiting for status…"), OrvaColour::grey};
  const MachineState& s = status->state;
  switch (s.kind) {
    case MachineStateKind::idle:
      return {"Idle", OrvaColour::green};
    case MachineStateKind::run:
      return {"Running", OrvaColour::blue};
    case MachineStateKind::jog:
      return {"Jogging", OrvaColour::blue};
    case MachineStateKind::alarm:
      return {"Alarm", OrvaColour::destructive};
    case MachineStateKind::check:
      return {"Check mode", OrvaColour::grey};
    case MachineStateKind::home:
      return {"Homing", OrvaColour::blue};
    case MachineStateKind::sleep:
      return {"Sleep", OrvaColour::grey};
    case MachineStateKind::hold:
      // GRBL reports Hold:0 once the hold is complete and Hold:1 while the head is still slowing
      // down, so a code other than 0 reads as still pausing.
      return {s.code == 0 ? QString("Paused") : QString::fromUtf8("Pausing…"), OrvaColour::yellow};
    case MachineStateKind::door:
      return {"Door open", OrvaColour::destructive};
    case MachineStateKind::unknown:
      return {QString::fromStdString(s.raw), OrvaColour::grey};
  }
  return {{}, OrvaColour::grey};
}

// The last job's closing line; none for a state without one.
std::optional<std::pair<QString, QColor>> finishedLine(const JobProgress& p) {
  switch (p.state.kind) {
    case JobStateKind::completed: {
      // A missing end time counts up to now, and a clock that was set back gives 0 rather than a
      // negative time. For example, 125 seconds become "2m 5s".
      const QDateTime end = p.finishedAt.value_or(QDateTime::currentDateTime());
      const qint64 secs = std::max<qint64>(0, p.startedAt.secsTo(end));
      return std::pair{p.name + " finished in " + QString::number(secs / 60) + "m " + QString::number(secs % 60) + "s",
                       OrvaColour::green};
    }
    case JobStateKind::stopped:
      return std::pair{p.name + " stopped at line " + QString::number(p.done) + " of " + QString::number(p.total),
                       OrvaColour::secondaryText};
    case JobStateKind::alarmed:
      return std::pair{
          p.name + " ended by an alarm: " + QString::fromStdString(grbl::codeText(grbl::CodeKind::alarm, p.state.code)),
          OrvaColour::destructive};
    case JobStateKind::interrupted:
      return std::pair{p.name + " interrupted at line " + QString::number(p.state.line) + ": " + p.state.message,
                       OrvaColour::orange};
    default:
      return std::nullopt;
  }
}

}  // namespace

MachineView::MachineView(QWidget* parent) : QWidget(parent) {
  app_ = &AppScope::of(this);
  laser_ = &LaserScope::laser(this);
  // Taken once: the handlers below go through this pointer, so the controller must keep the same
  // machine object for as long as the view lives.
  machine_ = &laser_->machine();

  stop_ = new BigButton("STOP", LaserGlyph::stop, OrvaColour::destructive, 80, QFont::ExtraBold);
  stop_->setObjectName("stopButton");
  stop_->setToolTip("Holds the head, then resets the laser");

  job_ = new JobCard([this] { refreshJob(); });

  status_ = new StatusCard("No response");
  auto* figures = new QHBoxLayout;
  feed_ = laserText({}, 12, QFont::Normal, OrvaColour::secondaryText, status_);
  power_ = laserText({}, 12, QFont::Normal, OrvaColour::secondaryText, status_);
  feed_->setWordWrap(false);
  power_->setWordWrap(false);
  figures->setSpacing(16);
  figures->addWidget(feed_);
  figures->addWidget(power_);
  figures->addStretch(1);
  status_->column()->addLayout(figures);
  // Staleness is measured against the current time, so silence has to be looked for on a tick: a
  // laser that stops answering need not cause a changed signal.
  new EverySecond(status_, [this] {
    refreshStatus();
    // Only an active job's times move; the rest of the card stays as built.
    if (machine_->isJobActive()) refreshJob();
  });

  // Made before the move card, whose constructor takes the pointer. Its action is set in
  // refresh(), not here.
  cancel_ = new IconPad(QString::fromUtf8("✕"), 20);
  cancel_->setToolTip("Cancel move");
  jog_ = new JogCard(app_->prefs(), cancel_,
                     {.onJog = [this](double dx, double dy, double f) { guard([&] { machine_->jog(dx, dy, f); }); },
                      .onHome = [this] { guard([&] { machine_->home(); }); },
                      .onUnlock = [this] { guard([&] { machine_->unlock(); }); }});
  jog_->setObjectName("jogCard");

  auto* consoleCard = new QFrame;
  consoleCard->setObjectName("console");
  consoleCard->setStyleSheet("#console{background:white;border-radius:12px;}");
  auto* consoleColumn = new QVBoxLayout(consoleCard);
  consoleColumn->setContentsMargins(0, 0, 0, 0);
  consoleColumn->setSpacing(0);
  console_ = new QPlainTextEdit(consoleCard);
  console_->setObjectName("consoleText");
  console_->setReadOnly(true);
  console_->setFrameShape(QFrame::NoFrame);
  console_->setFont(monospacedFont(13));
  // Each appended line is one paragraph, so past the limit the oldest ones drop off the top and
  // the text stops growing.
  console_->setMaximumBlockCount(LaserMachine::consoleLimit);
  consoleColumn->addWidget(console_, 1);
  auto* hairline = new QFrame(consoleCard);
  hairline->setFixedHeight(1);
  hairline->setStyleSheet("background:rgba(60,60,67,0.29);");
  consoleColumn->addWidget(hairline);
  auto* sendRow = new QHBoxLayout;
  sendRow->setContentsMargins(12, 6, 12, 6);
  command_ = new QLineEdit(consoleCard);
  command_->setObjectName("commandField");
  command_->setFrame(false);
  command_->setPlaceholderText("Command, e.g. $$");
  command_->setFont(monospacedFont(17));
  command_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
  send_ = new LinkText("Send", 17, consoleCard);
  sendRow->addWidget(command_, 1);
  sendRow->addWidget(send_);
  consoleColumn->addLayout(sendRow);
  QObject::connect(command_, &QLineEdit::textChanged, this, &MachineView::refreshConsole);
  // Return goes straight to sendCommand(), whether or not Send has an action at that moment.
  // During a job the refusal then comes from the machine's CommandError, not from the button.
  QObject::connect(command_, &QLineEdit::returnPressed, this, &MachineView::sendCommand);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  screen_ = new LaserScreen("Laser", {stop_, job_, status_, jog_}, consoleCard, this);
  screen_->setObjectName("laserScreen");
  column->addWidget(screen_);

  QObject::connect(laser_, &LaserController::changed, this, &MachineView::refresh);
  // Has to come last: it writes to the screen, the cards and the console, whose pointers are set
  // above.
  refresh();
}

// Runs a machine call from a tap and turns a CommandError into the busy message; other exceptions
// pass through. The message waits for the next event-loop turn, so the tap's own handling is over
// before it opens, and with this view as the timer's context it is dropped if the view is
// destroyed first.
void MachineView::guard(const std::function<void()>& call) {
  try {
    call();
  } catch (const CommandError&) {
    QTimer::singleShot(0, this, [this] { showProblem(this, std::optional<QString>(kBusy)); });
  }
}

void MachineView::refresh() {
  screen_->setTitle(machine_->banner().value_or("Laser"));
  stop_->setLabel(stopping_ ? QString::fromUtf8("Stopping…") : QString("STOP"));
  // While a stop runs the button has no action, so further taps start no second one. Otherwise an
  // action is set only when there is none, which leaves an existing one untouched through ordinary
  // refreshes.
  if (stopping_) stop_->setOnTap({});
  else if (!stop_->hasAction())
    stop_->setOnTap([this] {
      // The flag goes up before refresh(), so that this very call shows the new label and takes
      // the action away.
      stopping_ = true;
      refresh();
      // The lambda captures nothing and takes what it needs as parameters: those are copied into
      // the coroutine frame, while captures would go with the lambda object once this statement
      // ends.
      [](QPointer<MachineView> self, LaserMachine* machine) -> QCoro::Task<> {
        co_await machine->stop();
        // The view may have been destroyed during the wait; the QPointer is then null and no
        // member may be touched.
        if (!self) co_return;
        self->stopping_ = false;
        // With the flag down again, this puts back the STOP label and its action.
        self->refresh();
      }(this, machine_);
    });
  refreshJob();
  refreshStatus();
  const bool active = machine_->isJobActive();
  jog_->setEnabledCard(!active);
  // The pad loses its own action during a job, so cancelJog() cannot be tapped into the middle of
  // one.
  if (active) cancel_->setOnTap({});
  else cancel_->setOnTap([this] { guard([&] { machine_->cancelJog(); }); });
  refreshConsole();
}

void MachineView::refreshStatus() {
  const auto& status = machine_->status();
  const auto [words, colour] = stateLook(status);
  status_->setState(words, colour);
  status_->setSilent(machine_->isStatusStale(QDateTime::currentDateTime()));
  const auto& pos = machine_->position();
  status_->setPosition(pos ? std::optional<double>(pos->x) : std::nullopt,
                       pos ? std::optional<double>(pos->y) : std::nullopt);
  feed_->setVisible(status.has_value());
  power_->setVisible(status.has_value());
  if (status) {
    // The cast drops the fraction, so 1234.9 is shown as 1234, and a status without a feed value
    // reads as 0. The power line works the same way.
    feed_->setText("Feed " + g(static_cast<long long>(status->feed.value_or(0))) + " mm/min");
    power_->setText("Power " + g(static_cast<long long>(status->spindle.value_or(0))));
  }
}

QString MachineView::stateText() const { return status_->stateText(); }
QColor MachineView::stateColour() const { return status_->stateColour(); }
bool MachineView::noResponseShown() const { return status_->silenceShown(); }
// isHidden() tells what refreshStatus() last set, even while the window is not on screen, where
// isVisible() would be false.
QString MachineView::feedText() const { return feed_->isHidden() ? QString() : feed_->text(); }

LaserCard* MachineView::jobCard() const { return job_; }
QWidget* MachineView::jobControl(const QString& label) const { return job_->control(label); }
FrameButton* MachineView::frameButton() const { return job_->frameButton(); }

// buildJob() returns early for an active job, so showRows() stands here, where it follows both of
// its paths.
void MachineView::refreshJob() {
  buildJob();
  job_->showRows();
}

// An active job gets its progress and the one control that fits its state; otherwise the last
// job's closing line comes above the waiting job. The two never mix, so a waiting job is not
// offered while another runs.
void MachineView::buildJob() {
  const auto& pending = app_->pendingJob();
  const bool active = machine_->isJobActive();
  job_->restart(pending && !active);
  const auto& progress = machine_->progress();
  if (active && progress) {
    job_->addText(progress->name, 15, QFont::DemiBold, Qt::black);
    // The time since the start, which only ever moves on: a guess at the time
    // left from the lines answered so far runs to "0:00" long before the end
    // and climbs without a word while the laser is silent.
    const double elapsed = progress->startedAt.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    job_->addProgress(progress->done, progress->total, clock(elapsed));
    switch (progress->state.kind) {
      case JobStateKind::running:
        job_->addPause([this] { machine_->pause(); });
        break;
      case JobStateKind::paused:
        job_->addResume([this] { machine_->resume(); });
        break;
      default:
        // Reached in an active state other than running and paused. The text reads the state's
        // line and code as those of a rejected line, so a new active kind needs a case of its own
        // above.
        job_->column()->addWidget(
            new IconLabel("Line " + g(progress->state.line) + " was rejected: " +
                              QString::fromStdString(grbl::codeText(grbl::CodeKind::error, progress->state.code)) +
                              QString::fromUtf8(". The head is held — press STOP."),
                          LaserGlyph::octagon, OrvaColour::destructive, 12, QFont::Normal, job_));
    }
    return;
  }
  if (progress)
    if (auto line = finishedLine(*progress)) job_->addText(line->first, 12, QFont::Normal, line->second);
  // A null pending means that no job is waiting. Without a status canStart is true, since only a
  // reported Alarm blocks the start.
  job_->addNextJob(
      {.pending = pending ? &*pending : nullptr,
       .laserPosition = laser_->laserPosition(),
       .bedSize = machine_->bedSize(),
       .constantPowerNote = kConstantPower,
       .start =
           [this] {
             // The tap only asks. start() runs from the confirm callback and checks for a pending
             // job again, as it may have gone while the question was open.
             confirm(this, "Start burn",
                     QString::fromUtf8("This computer sends the job to the laser as it runs. Keep Orva open, this "
                                       "computer awake and on Wi-Fi until it finishes — if this computer sleeps, Orva "
                                       "quits or Wi-Fi drops, the laser stops part-way through."),
                     "Run this job directly from this computer?", [this] { start(); });
           },
       // GRBL refuses every line in Alarm: unlock or home first.
       .canStart = !(machine_->status() && machine_->status()->state.kind == MachineStateKind::alarm),
       .frame = [this] { frame(); }});
}

// Runs the frame as an ordinary job named "Frame", so progress, pause and STOP apply to it as to a
// burn. frameLines() can fail in two ways: an exception brings its own text, while an empty result
// is reported as an unknown laser position.
void MachineView::frame() {
  const auto& pending = app_->pendingJob();
  if (!pending) return;
  std::optional<std::vector<std::string>> lines;
  try {
    lines = frameLines(*pending, machine_->bedSize(), app_->frameOutline(), laser_->laserPosition(), app_->frameSpeed(),
                       machine_->maxSpindle().value_or(1000), app_->framePower() / 100);
  } catch (const std::exception& e) {
    return showProblem(this, std::optional<QString>(QString::fromUtf8(e.what())));
  }
  if (!lines) return showProblem(this, std::optional<QString>("Orva doesn't know where the laser is yet."));
  try {
    machine_->startJob("Frame", std::move(*lines));
  } catch (const CommandError&) {
    showProblem(this, std::optional<QString>("The laser isn't ready to frame."));
  }
}

// Works on its own copy of the pending job, so a change to the app's job during the wait does not
// affect what is sent. The controller is held by a plain pointer and used after the wait, so it
// must outlive the task.
void MachineView::start() {
  if (!app_->pendingJob()) return;
  [](QPointer<MachineView> self, LaserController* laser, PendingJob job) -> QCoro::Task<> {
    std::optional<QString> problem;
    try {
      // The laser's position is read before the wait begins, and the job is placed by that
      // reading.
      auto ready = co_await readyAt(std::move(job), laser->laserPosition());
      if (!ready) {
        problem = "Orva doesn't know where the laser is yet, so it can't place the job there.";
      } else {
        try {
          laser->machine().startJob(QString::fromStdString(ready->name), std::move(ready->lines));
        } catch (const CommandError&) {
          problem = "The laser isn't ready for a job.";
        }
      }
    } catch (const std::exception& e) {
      problem = QString::fromUtf8(e.what());
    }
    // problem is still empty when the job has started. If the view went away during the wait, the
    // job starts all the same and only the message is dropped.
    if (self) showProblem(self, problem);
  }(this, laser_, *app_->pendingJob());
}

void MachineView::sendCommand() {
  try {
    machine_->send(command_->text());
    // Reached only if send() did not throw, so a refused command stays in the field to be
    // corrected. Clearing it also fires textChanged, which takes the action from Send.
    command_->clear();
  } catch (const CommandError&) {
    showProblem(this, std::optional<QString>("Commands can't be sent while a job is running."));
  } catch (const LineRefused& e) {
    showProblem(this, std::optional<QString>(QString::fromStdString(e.what())));
  }
  command_->setFocus();
}

// Sets the Send action and appends new console lines. It runs on each edit of the command as well
// as on each refresh, so it returns early when the count has not moved.
void MachineView::refreshConsole() {
  if (!command_->text().trimmed().isEmpty() && !machine_->isJobActive()) send_->setOnTap([this] { sendCommand(); });
  else send_->setOnTap({});
  const qint64 last = machine_->consoleCount();
  if (lastSeen_ == last) return;
  // Append only what is new since the last look; the list keeps the last 500.
  const qint64 from = lastSeen_.value_or(0);
  lastSeen_ = last;
  for (const ConsoleLine& line : machine_->console()) {
    if (line.number <= from) continue;
    QColor c = line.kind == ConsoleKind::sent       ? OrvaColour::accent
               : line.kind == ConsoleKind::received ? QColor(Qt::black)
               : line.kind == ConsoleKind::info     ? OrvaColour::secondaryText
                                                    : OrvaColour::destructive;
    // Escaping matters because GRBL wraps status reports in angle brackets, which would be read as
    // a tag. Both values go into one arg() call, so a "%1" inside the line's text is not replaced
    // in turn.
    console_->appendHtml(QStringLiteral("<span style=\"color:%1;white-space:pre\">%2</span>")
                             .arg(cssColour(c), line.text.toHtmlEscaped()));
  }
  // Scrolls on the next event-loop turn, when the bar's maximum can take in the new lines. New
  // output moves the view to the end even if the user had scrolled up.
  QTimer::singleShot(0, console_, [c = QPointer(console_)] {
    if (c) c->verticalScrollBar()->setValue(c->verticalScrollBar()->maximum());
  });
}
