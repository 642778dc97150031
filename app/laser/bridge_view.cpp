/*
 * Shows one bridge and the laser behind it as a screen of cards, and sends the user's stop, pause,
 * jog, frame and burn requests to it. The constructor builds the cards; from then on the
 * controller's changed signal runs refresh(), which redraws them from the latest status, while two
 * one-second timers keep the running job and the age of the status current. Taps start coroutines
 * that wait for the controller and pass its result to showProblem. The view or the controller may
 * go away during such a wait, so the coroutines hold both in QPointers and test them before
 * further use.
 */
#include "laser/bridge_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app_scope.h"
#include "app_state.h"
#include "elided_text.h"
#include "fmt.h"
#include "laser/bridge_camera_card.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_host.h"
#include "laser/camera_line_up.h"
#include "laser/card_content.h"
#include "laser/gcode_job_file.h"
#include "laser/job_card.h"
#include "laser/job_placement.h"
#include "laser/jog_card.h"
#include "laser/laser_controller.h"
#include "laser/laser_scope.h"
#include "laser/laser_screen.h"
#include "laser/open_url.h"
#include "laser/product_site.h"
#include "laser/status_card.h"
#include "laser_controls.h"
#include "laser_icon.h"

namespace {

QString g(long long n) { return QString::fromStdString(grouped(n)); }
QString q(const std::string& s) { return QString::fromStdString(s); }
QString f(double v) { return QString::fromStdString(fmt(v)); }

// The closing line of the last bridge job.
std::pair<QString, QColor> finishedLine(const BridgeJob& job) {
  const QString name = q(job.name);
  switch (job.state) {
    case BridgeJobState::completed: {
      QString t = name + " finished";
      // msecsTo counts milliseconds and clock() is given seconds, so 90500 becomes 90.5. Without
      // an end time the line just says the job finished.
      if (job.endedAt) t += " in " + clock(job.startedAt.msecsTo(*job.endedAt) / 1000.0);
      return {t, OrvaColour::green};
    }
    case BridgeJobState::stopped:
      return {name + " stopped at line " + g(job.done) + " of " + g(job.total), OrvaColour::secondaryText};
    // Covers alarmed, interrupted and unknown. The active states don't get here, because buildJob
    // returns before it asks for this line. An alarmed job called Box reads "Box: ended by an
    // alarm", followed by the bridge's message if there is one.
    default: {
      QString t = name + ": " + QString(bridgeJobStateWord(job.state)).toLower();
      if (job.message) t += QString::fromUtf8(" — ") + q(*job.message);
      return {t, OrvaColour::orange};
    }
  }
}

QWidget* textRow(const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  auto* l = laserText(label, 16, QFont::Normal, Qt::black, row);
  // infoRows() finds the two halves of a row by the object names "label" and "value", so renaming
  // either one here makes the row vanish from its result.
  l->setObjectName("label");
  l->setWordWrap(false);
  // A value with nowhere to wrap (a long serial port path, a long bridge
  // name) would widen the whole side column past a small window; it is cut
  // at its end with an ellipsis instead, so its start still reads, and shown
  // whole in its tooltip.
  auto* v = new ElidedText(value, Qt::AlignRight, orvaFont(16), OrvaColour::secondaryText, row);
  v->setObjectName("value");
  // Ignored makes the layout disregard the text's own width, so the value takes what the label
  // leaves over.
  QSizePolicy narrow = v->sizePolicy();
  narrow.setHorizontalPolicy(QSizePolicy::Ignored);
  v->setSizePolicy(narrow);
  v->setToolTip(value);
  line->addWidget(l);
  line->addWidget(v, 1);
  return row;
}
}  // namespace

BridgeView::BridgeView(BridgeController& controller, QWidget* parent) : QWidget(parent), controller_(&controller) {
  app_ = &AppScope::of(this);
  laser_ = &LaserScope::laser(this);

  stop_ = new BigButton("STOP", LaserGlyph::stop, OrvaColour::destructive, 80, QFont::ExtraBold);
  stop_->setObjectName("stopButton");
  stop_->setToolTip(QString::fromUtf8("Holds the head, then resets the laser — whoever is controlling it"));
  stop_->setToolTipDuration(-1);

  // The card gets refreshJob as its callback, so it can ask for its rows to be built again.
  job_ = new JobCard([this] { refreshJob(); });

  status_ = new StatusCard("Bridge not answering");
  bed_ = laserText({}, 12, QFont::Normal, OrvaColour::secondaryText, status_);
  status_->column()->addWidget(bed_);
  laserModeOff_ = new IconLabel("Laser mode is off ($32=0): GRBL keeps the laser on during travel moves.",
                                LaserGlyph::warning, OrvaColour::destructive, 12, QFont::Normal, status_);
  status_->column()->addWidget(laserModeOff_);
  passthrough_ = new IconLabel(
      "LightBurn (or Orva in direct mode) is using the laser through the bridge. Jobs from here wait until it "
      "disconnects.",
      LaserGlyph::people, OrvaColour::orange, 12, QFont::Normal, status_);
  status_->column()->addWidget(passthrough_);

  // No cancel-move pad here: the bridge runs each jog as one command.
  auto* centre = new QWidget;
  centre->setFixedSize(80, 70);
  jog_ = new JogCard(app_->prefs(), centre,
                     {.onJog =
                          [this](double dx, double dy, double feed) {
                            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict)
                            // about "X" + fmt(dx) once this is inlined.
                            std::string line = "$J=G91G21";
                            // An axis that doesn't move is left out: with dx 10 and dy 0 the line
                            // carries X and F but no Y. G91 makes the distances relative and G21
                            // makes them millimetres, for this jog alone.
                            if (dx != 0) line.append("X").append(fmt(dx));
                            if (dy != 0) line.append("Y").append(fmt(dy));
                            sendLine(line.append("F").append(fmt(feed)));
                          },
                      .onHome = [this] { sendLine("$H"); },
                      .onUnlock = [this] { sendLine("$X"); }});
  jog_->setObjectName("jogCard");

  camera_ = new BridgeCameraCard(controller.camera(), app_->prefs(), [this] {
    if (controller_) openCameraLineUp(this, *controller_);
  });
  camera_->setObjectName("cameraCard");
  info_ = new LaserCard;
  infoContent_ = info_->column();
  auto* side = new QScrollArea;
  side->setFrameShape(QFrame::NoFrame);
  // The inner column follows the width of the scroll area and there is no horizontal bar, so cards
  // must fit the width they are given; they scroll only up and down.
  side->setWidgetResizable(true);
  side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* sideInner = new QWidget;
  auto* sideColumn = new QVBoxLayout(sideInner);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(16);
  sideColumn->addWidget(camera_);
  sideColumn->addWidget(info_);
  sideColumn->addStretch(1);
  side->setWidget(sideInner);
  // This has to come after setWidget(), which turns autoFillBackground on for the widget it is
  // given. Set earlier, the inner column would paint its own background again.
  side->viewport()->setAutoFillBackground(false);
  sideInner->setAutoFillBackground(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  screen_ = new LaserScreen(q(controller.host()), {stop_, job_, status_, jog_}, side, this);
  screen_->setObjectName("laserScreen");
  column->addWidget(screen_);

  // Only a running or held job needs the tick, for its elapsed and remaining time. In other states
  // the rows stay put until something changes, so a form the user is filling in isn't rebuilt
  // every second.
  new EverySecond(job_, [this] {
    if (controller_ && controller_->status() && controller_->status()->machine.job &&
        controller_->status()->machine.job->active())
      refreshJob();
  });
  // A bridge that falls silent sends nothing to react to: the age of its
  // last status is looked at every second.
  new EverySecond(status_, [this] {
    if (controller_) refreshStatus();
  });
  // Connected before polling starts, so that no change is missed; the refresh() below fills the
  // cards before the first reply is in. The destructor calls stopPolling() to match
  // startPolling().
  QObject::connect(controller_, &BridgeController::changed, this, &BridgeView::refresh);
  controller.startPolling();
  refresh();
}

BridgeView::~BridgeView() {
  if (controller_) controller_->stopPolling();
}

// False until a first status has come, while the laser is unplugged, and while a job or a
// passthrough connection has control. It gates both the jog card and the start of a job.
bool BridgeView::laserFree() const {
  const auto& s = controller_->status();
  return s && s->machine.connected && s->machine.controller == "none";
}

void BridgeView::refresh() {
  if (!controller_) return;
  const auto& s = controller_->status();
  // The bridge's own name wins; the host stands in until a status arrives or when the name is
  // empty.
  screen_->setTitle(s && !s->bridge.name.empty() ? q(s->bridge.name) : q(controller_->host()));
  stop_->setLabel(stopping_ ? QString::fromUtf8("Stopping…") : QString("STOP"));
  // While a stop is under way the button has no action, so a second tap sends nothing. Once
  // stopping_ is false again, the next refresh() gives the action back; the hasAction test skips
  // this when it is already there.
  if (stopping_) stop_->setOnTap({});
  else if (!stop_->hasAction())
    // STOP goes whatever else is in flight and whoever drives the laser.
    stop_->setOnTap([this] {
      stopping_ = true;
      refresh();
      // The pointers are passed as parameters and not captured: a coroutine keeps its parameters
      // until it ends, but the lambda object, with any captures, is gone after the first
      // suspension. The other coroutines here follow the same rule.
      [](QPointer<BridgeView> self, QPointer<BridgeController> c) -> QCoro::Task<> {
        if (!c) co_return;
        BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
        auto result = co_await c->perform(std::move(stop));
        if (!self) co_return;
        // Cleared whether the stop worked or failed, so the user can try again after a problem.
        self->stopping_ = false;
        self->refresh();
        showProblem(self, result);
      }(this, controller_);
    });
  refreshJob();
  refreshStatus();
  refreshInfo();
  // Jogging needs a free laser and a controller that isn't busy with another request.
  jog_->setEnabledCard(laserFree() && !controller_->busy());
}

// The order of the tests matters. A hung laser still counts as connected and keeps its last
// status, so silence is tested before the status is read; otherwise the card would go on saying
// "Idle".
QString BridgeView::stateTextOf(const std::optional<BridgeStatus>& s) {
  if (!s) return QString::fromUtf8("Connecting to the bridge…");
  if (!s->machine.connected) return "The bridge can't see the laser";
  if (laserSilent(s->machine)) return QString::fromUtf8("The laser isn't answering the bridge");
  if (!s->machine.status) return "Connected";
  return q(s->machine.status->label());
}

QColor BridgeView::dotOf(const std::optional<BridgeStatus>& s, bool reachable) {
  // Grey stands for not knowing: the last status may still be on screen, but its colour would
  // claim more than is known. refreshStatus() passes false for reachable when the status is merely
  // stale, too.
  if (!reachable || !s || !s->machine.connected || !s->machine.status || laserSilent(s->machine))
    return OrvaColour::grey;
  const std::string& state = s->machine.status->state;
  // Matched by prefix because GRBL adds codes to some states, as in Door:1 or Hold:0. Idle carries
  // none and is compared whole. What is left, such as Run, Jog or Home, turns blue.
  if (s->machine.status->isAlarm() || state.rfind("Door", 0) == 0) return OrvaColour::destructive;
  if (state.rfind("Hold", 0) == 0) return OrvaColour::yellow;
  if (state == "Idle") return OrvaColour::green;
  return OrvaColour::blue;
}

void BridgeView::refreshStatus() {
  const auto& s = controller_->status();
  // Two separate tests: the bridge must be reachable and its last status recent. The second goes
  // by the clock, which is why the one-second timer has to call this method.
  const bool answering = controller_->reachable() && !controller_->isStatusStale(QDateTime::currentDateTime());
  status_->setState(stateTextOf(s), dotOf(s, answering));
  status_->setSilent(!answering);
  const std::vector<double>* wpos = s && s->machine.status ? &s->machine.status->wpos : nullptr;
  // The list may be of any length, so each axis is tested by itself: one value gives X and no Y,
  // an empty list gives neither.
  status_->setPosition(wpos && wpos->size() >= 1 ? std::optional<double>((*wpos)[0]) : std::nullopt,
                       wpos && wpos->size() >= 2 ? std::optional<double>((*wpos)[1]) : std::nullopt);
  const MachineInfo* info = s && s->machine.machine ? &*s->machine.machine : nullptr;
  const auto bed = info ? info->bedSize() : std::nullopt;
  bed_->setVisible(bed.has_value());
  if (bed) {
    QString t = "Bed " + f(bed->width()) + QString::fromUtf8(" × ") + f(bed->height()) + " mm";
    // The power scale is part of the bed line, so it shows only when the bed size is known as
    // well.
    if (info->maxPower) t += QString::fromUtf8(" · power scale 0–") + f(*info->maxPower);
    bed_->setText(t);
  }
  // Compared with an optional holding false, so the warning needs a definite "off". A bridge that
  // doesn't report laser mode leaves it hidden.
  laserModeOff_->setVisible(info && info->laserMode == std::optional<bool>(false));
  passthrough_->setVisible(s && s->machine.isPassthroughBusy());
}

void BridgeView::refreshInfo() {
  // The card is emptied and built anew on each refresh, so rows whose value has gone simply aren't
  // added. Widgets in this column mustn't be kept anywhere across refreshes.
  clearCardColumn(infoContent_);
  const auto& s = controller_->status();
  infoContent_->addWidget(cardTitle("Orva Bridge", info_));
  auto row = [this](const QString& label, const QString& value) {
    infoContent_->addWidget(textRow(label, value, info_));
  };
  const QString host = q(controller_->host()), port = QString::number(controller_->port());
  row("Bridge", s && !s->bridge.name.empty() ? q(s->bridge.name) : host);
  row("Address", controller_->isLocal() ? "This computer (" + host + ":" + port + ")" : host + ":" + port);
  if (controller_->isLocal()) row("Shared with iPads", laser_->bridgeHost().settings().share ? "On" : "Off");
  if (s) {
    row("Version", q(s->bridge.version));
    const BridgeMachine& m = s->machine;
    row("Laser", m.connected ? (m.banner && !m.banner->empty() ? q(*m.banner) : QString("Connected"))
                             : QString("Not connected"));
    if (m.port) row("Port", q(*m.port) + (m.baud ? " at " + QString::number(*m.baud) : QString()));
    if (m.machine && m.machine->maxRate) row("Max speed", f(*m.machine->maxRate) + " mm/min");
    if (m.machine && m.machine->acceleration)
      row("Acceleration", f(*m.machine->acceleration) + QString::fromUtf8(" mm/s²"));
    if (m.machine && m.machine->homing) row("Homing", *m.machine->homing ? "On" : "Off");
    // Two controller values have wording of their own; any other, "none" included, reads as
    // "Nobody".
    row("In control", m.controller == "job"           ? QString("A job on the bridge")
                      : m.controller == "passthrough" ? QString("LightBurn or a direct connection")
                                                      : QString("Nobody"));
    if (m.watchers > 0) row("Watching", QString::number(m.watchers));
  }
  // Outside the status block on purpose: an error must show even when the bridge has never sent a
  // status.
  if (const auto& e = controller_->error()) {
    auto* err = new IconLabel(q(*e), LaserGlyph::wifiAlert, OrvaColour::orange, 12, QFont::Normal, info_);
    err->setObjectName("error");
    infoContent_->addWidget(err);
  }
  auto* web = new LinkText("Open the bridge's web page", 16);
  // The address is captured when the card is built, so the tap itself doesn't need the controller.
  web->setOnTap([address = controller_->client().baseAddress()] { openUrl(address); });
  infoContent_->addWidget(iconLink(LaserGlyph::compass, web, true, info_));
  auto* guide = new LinkText(QString("Set-up guide on ") + kProductSite, 16);
  guide->setOnTap([] { openUrl(productPage("setup/")); });
  infoContent_->addWidget(iconLink(LaserGlyph::question, guide, true, info_));
  infoContent_->addWidget(laserText(
      controller_->isLocal()
          ? "Orva runs this bridge for the laser plugged into this computer. Disconnect to change its port, baud "
            "rate, name or sharing."
          : "In job mode the bridge streams the job itself. Orva only sends it and watches, so a sleeping computer "
            "or a Wi-Fi drop doesn't stop the burn.",
      12, QFont::Normal, OrvaColour::secondaryText, info_));
  showCardColumn(infoContent_);
}

// One path for both buttons: true pauses, false resumes. The flag is captured by value in the
// action, which the controller runs with its client.
void BridgeView::act(bool pause) {
  [](QPointer<BridgeView> self, QPointer<BridgeController> c, bool pause) -> QCoro::Task<> {
    if (!c) co_return;
    BridgeController::Action action = [pause](BridgeClient& client) {
      return pause ? client.pause() : client.resume();
    };
    auto result = co_await c->perform(std::move(action));
    if (self) showProblem(self, result);
  }(this, controller_, pause);
}

void BridgeView::sendLine(const std::string& line) {
  // The line is taken by value so that the coroutine owns its text; the caller's string, often a
  // temporary, may be gone by the time the wait ends.
  [](QPointer<BridgeView> self, QPointer<BridgeController> c, std::string line) -> QCoro::Task<> {
    if (!c) co_return;
    auto result = co_await c->command(line);
    if (self) showProblem(self, result);
  }(this, controller_, line);
}

// Rows are built first and shown afterwards; buildJob() returns early in several places, so
// showRows() is called here, where it runs for each of them.
void BridgeView::refreshJob() {
  buildJob();
  job_->showRows();
}

// Shows one of three things, in this order of precedence: the active job, the job being sent, or
// the last job's closing line with the next job beneath it. An active job wins even while
// something is being sent, because pausing it must stay within reach.
void BridgeView::buildJob() {
  const auto& s = controller_->status();
  const std::optional<BridgeJob>& job = s ? s->machine.job : std::nullopt;
  const bool active = job && job->active();
  const auto& pending = app_->pendingJob();
  const bool sending = controller_->sendingName().has_value();
  // The flag is true exactly when the code below will reach addNextJob with a pending job, so it
  // must change together with the early returns.
  job_->restart(pending && !sending && !active);
  QVBoxLayout* rows = job_->column();
  const bool busy = controller_->busy();
  if (active) {
    auto* head = new QHBoxLayout;
    head->addWidget(laserText(q(job->name), 15, QFont::DemiBold, Qt::black, job_), 1);
    auto* pct =
        laserText(QString::number(wholePercent(job->done, job->total)) + " %", 17, QFont::DemiBold, Qt::black, job_);
    pct->setFont(monospacedFont(17, QFont::DemiBold));
    head->addWidget(pct);
    rows->addLayout(head);
    QString t = clock(job->startedAt.msecsTo(QDateTime::currentDateTime()) / 1000.0) + " elapsed";
    // The pace may have no estimate yet; then only the elapsed time is shown.
    if (auto left = controller_->pace().remaining(*job)) t += QString::fromUtf8("  · about ") + clock(*left) + " left";
    job_->addProgress(job->done, job->total, t);
    job_->addText(bridgeJobStateWord(job->state), 12, QFont::DemiBold,
                  job->state == BridgeJobState::running ? OrvaColour::accent : OrvaColour::orange);
    if (job->message) job_->addText(q(*job->message), 12, QFont::Normal, OrvaColour::destructive);
    // A busy controller gets an empty function, so the button is there without an action. Running
    // offers pause and paused offers resume; a job held after an error gets neither, which leaves
    // STOP.
    if (job->state == BridgeJobState::running) job_->addPause(busy ? std::function<void()>() : [this] { act(true); });
    else if (job->state == BridgeJobState::paused)
      job_->addResume(busy ? std::function<void()>() : [this] { act(false); });
    rows->addWidget(controller_->isLocal()
                        ? new IconLabel(QString::fromUtf8("Running on this computer — Orva keeps it awake. Leave "
                                                          "Orva open until it finishes."),
                                        LaserGlyph::desktop, OrvaColour::secondaryText, 12, QFont::Normal, job_)
                        : new IconLabel(QString::fromUtf8("Running on the bridge — this computer can sleep."),
                                        LaserGlyph::shieldCheck, OrvaColour::secondaryText, 12, QFont::Normal, job_));
    return;
  }
  if (sending) {
    job_->addSpinner("Sending " + q(*controller_->sendingName()) + QString::fromUtf8(" to the bridge…"));
    return;
  }
  // Active jobs have returned by now, so this one is over or in an unknown state.
  if (job) {
    const auto [text, colour] = finishedLine(*job);
    job_->addText(text, 12, QFont::Normal, colour);
  }
  const MachineInfo* info = s && s->machine.machine ? &*s->machine.machine : nullptr;
  job_->addNextJob(
      {.pending = pending ? &*pending : nullptr,
       .laserPosition = laser_->laserPosition(),
       .bedSize = info ? info->bedSize() : std::nullopt,
       .constantPowerNote = "This file uses M3 (constant power). M4 is safer.",
       .start =
           [this] {
             const QString message =
                 controller_->isLocal()
                     ? "The whole job goes to Orva Bridge on this computer, which runs it. Orva keeps the computer "
                       "awake; leave Orva open until the burn finishes."
                     : QString::fromUtf8(
                           "The whole job goes to the bridge, and the bridge runs it. You can lock this "
                           "computer, close Orva or walk away — come back any time to check progress or "
                           "stop it.");
             // start() runs only from this confirmation. The pending job may have changed while
             // the question was open, so start() looks it up again.
             confirm(this, "Start burn", message, "Run this job on the bridge?", [this] { start(); });
           },
       // GRBL refuses every line in Alarm: unlock or home first.
       .canStart = !busy && laserFree() && !(s && s->machine.status && s->machine.status->isAlarm()),
       .frame = [this] { frame(); }});
}

// Traces the pending job's outline without burning it as a job. The status is fetched first, so
// that the bed size and power scale are current. app and laser are plain pointers and must outlive
// the coroutine.
void BridgeView::frame() {
  [](QPointer<BridgeView> self, AppState* app, LaserController* laser, QPointer<BridgeController> c) -> QCoro::Task<> {
    if (!c) co_return;
    co_await c->refresh();
    // The wait may have outlasted the view, the controller or the pending job, so all three are
    // tested again before the job is read.
    if (!self || !c || !app->pendingJob()) co_return;
    const auto& s = c->status();
    const MachineInfo* info = s && s->machine.machine ? &*s->machine.machine : nullptr;
    std::optional<std::vector<std::string>> lines;
    try {
      lines = frameLines(*app->pendingJob(), info ? info->bedSize() : std::nullopt, app->frameOutline(),
                         laser->laserPosition(), app->frameSpeed(), info && info->maxPower ? *info->maxPower : 1000,
                         app->framePower() / 100);
    } catch (const std::exception& e) {
      showProblem(self, std::optional<QString>(QString::fromUtf8(e.what())));
      co_return;
    }
    // No lines means the laser's position isn't known, which is an expected case; other failures
    // arrive as exceptions with their own text.
    if (!lines) {
      showProblem(self, std::optional<QString>("Orva doesn't know where the laser is yet."));
      co_return;
    }
    auto result = co_await c->run("Frame", std::move(*lines));
    if (self) showProblem(self, result);
  }(this, app_, laser_, controller_);
}

// The job is copied into the coroutine at the start, so a pending job that is replaced or removed
// during the waits doesn't alter what is sent. frame() differs: it reads the pending job after its
// wait.
void BridgeView::start() {
  if (!app_->pendingJob()) return;
  [](QPointer<BridgeView> self, LaserController* laser, QPointer<BridgeController> c, PendingJob job) -> QCoro::Task<> {
    if (!c) co_return;
    co_await c->refresh();
    // Only the controller is tested here, not the view: the user has confirmed the burn, so it
    // goes ahead even if the screen is closed meanwhile. The view is needed just to show a problem
    // at the end.
    if (!c) co_return;
    std::optional<std::string> problem;
    try {
      auto placed = co_await readyAt(std::move(job), laser->laserPosition());
      if (!placed) problem = "Orva doesn't know where the laser is yet, so it can't place the job there.";
      else if (c) problem = co_await c->run(placed->name, std::move(placed->lines));
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (self) showProblem(self, problem);
  }(this, laser_, controller_, *app_->pendingJob());
}

QString BridgeView::stateText() const { return status_->stateText(); }
QColor BridgeView::stateColour() const { return status_->stateColour(); }
bool BridgeView::notAnsweringShown() const { return status_->silenceShown(); }

// Lists the notes now shown, in the order they have on the card. isHidden() tells whether a note
// itself was hidden, whereas isVisible() would also be false whenever the window isn't on screen.
QStringList BridgeView::statusNotes() const {
  QStringList out;
  if (!bed_->isHidden()) out << bed_->text();
  if (!laserModeOff_->isHidden()) out << laserModeOff_->text();
  if (!passthrough_->isHidden()) out << passthrough_->text();
  return out;
}

// Reads the rows back from the layout, top to bottom. Items without a widget are skipped, and so
// are widgets lacking either half, such as the title and the links.
std::vector<std::pair<QString, QString>> BridgeView::infoRows() const {
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < infoContent_->count(); ++i) {
    QWidget* w = infoContent_->itemAt(i)->widget();
    if (!w) continue;
    auto* l = w->findChild<QLabel*>("label");
    auto* v = w->findChild<QLabel*>("value");
    if (l && v) out.emplace_back(l->text(), v->text());
  }
  return out;
}

QString BridgeView::infoError() const {
  for (auto* e : info_->findChildren<IconLabel*>("error"))
    if (!e->property("gone").toBool()) return e->text();
  return {};
}

QStringList BridgeView::jobTexts() const { return job_->texts(); }
LaserCard* BridgeView::jobCard() const { return job_; }
QWidget* BridgeView::jobControl(const QString& label) const { return job_->control(label); }
FrameButton* BridgeView::frameButton() const { return job_->frameButton(); }
