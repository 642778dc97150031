/*
 * Lines the camera up with the laser bed from a grid of dots burned on card. The sheet object
 * holds a stage (setup, working, done or failed), and page() builds the body from it. A run goes
 * through calibrate(): lock the focus, optionally take pictures and burn the dots, photograph the
 * bed from both back corners, then have the engine work out a camera model. The model stays in
 * memory until use() saves it and turns the underlay on. Steps are coroutines on a sheet that can
 * close at any await, so they check a QPointer to it after waiting.
 */
#include "design/camera_calibration_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QString>

#include <algorithm>
#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/camera_calibrations.h"
#include "design/camera_icons.h"
#include "design/camera_live_picture.h"
#include "design/camera_moves.h"
#include "design/camera_rows.h"
#include "design/camera_time.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "design/engine_image.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "engine.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "laser/camera_line_up.h"
#include "laser/laser_controller.h"
#include "laser_controls.h"
#include "pending_job.h"
#include "pill_button.h"
#include "section_header.h"
#include "theme.h"

using namespace std::chrono_literals;

namespace {
// The bridge screen's camera card sits below this layer: its way in is handed over here.
[[maybe_unused]] const bool installed = [] {
  // Runs during static initialisation, so the hook is set without anything here being called.
  // Nothing reads the variable itself, hence maybe_unused.
  setCameraLineUp([](QWidget* context, BridgeController& bridge) { showCameraCalibration(context, bridge); });
  return true;
}();

constexpr int kMaxWidth = 560, kSideButton = 80;
constexpr double kMaxHeightShare = 0.9;
const QColor kMarks(0x5A, 0xC8, 0xFA);

constexpr const char* kStepOne = "1. Cover the whole bed with card or thin plywood, flat, and close the lid.";
constexpr const char* kStepTwo =
    "2. Orva moves the head to each back corner and takes a picture at both, so the head never hides a dot. Keep "
    "clear of the laser while it moves.";
constexpr const char* kReadyNote =
    "Dark, clear dots work best: about 25 % at 1500 mm/min marks card on most diode lasers. If the dots are already "
    "on the card and it hasn't moved, Use the dots already burned lines up from them without burning again.";
constexpr const char* kBusyNote = "The laser is busy. Wait until it's free.";
constexpr const char* kWorkingNote = "Leave the lid closed and the card where it is until Orva has looked at the dots.";
constexpr const char* kDoneNote =
    "The crosses are where the dots should be. If they sit on the dots, the camera is lined up. With Use This, the "
    "camera picture shows under your designs on the Design tab, true to size — drag your work onto the material.";

// Percent of full power, 25 until the user sets one. The page's field, the question before burning
// and the job itself all read it here, so they agree.
double power(AppState& app) { return app.prefs().number("camera.cal.power").value_or(25); }
double speed(AppState& app) { return app.prefs().number("camera.cal.speed").value_or(1500); }

// The corrected picture stretched over a box of the bed's shape, with a
// light-blue cross wherever a dot should be.
class GridMarks : public QWidget {
 public:
  // Points are [x, y] pairs in the same unit as the bed size, with y counted from the picture's
  // bottom edge.
  GridMarks(QImage picture, QSizeF bed, Json points)
      : picture_(std::move(picture)), bed_(bed), points_(std::move(points)) {
    setObjectName("gridMarks");
    QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
  }
  bool hasHeightForWidth() const override { return true; }
  // Keeps the bed's shape at any width: a 400 x 300 bed at width 500 gives 375. A bed of unknown
  // (zero) width gives 0 instead of dividing by zero.
  int heightForWidth(int w) const override {
    return bed_.width() > 0 ? int(std::lround(w * bed_.height() / bed_.width())) : 0;
  }
  QSize sizeHint() const override { return {500, heightForWidth(500)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // One scale serves both axes, so the crosses and the picture share a coordinate system. With a
    // zero bed width it is 0 and the picture's box is empty.
    const double w = width(), s = bed_.width() > 0 ? w / bed_.width() : 0, h = bed_.height() * s;
    p.drawImage(QRectF(0, 0, w, h), picture_);
    p.setPen(QPen(kMarks, 1.5));
    for (const auto& pt : points_) {
      // The points come from the engine's reply; an entry that isn't a pair of numbers is skipped,
      // as reading it as a double would throw inside a paint event.
      if (!pt.is_array() || pt.size() < 2 || !pt[0].is_number() || !pt[1].is_number()) continue;
      // Bed y grows upwards and widget y downwards, so y is flipped. On a 400 x 300 bed drawn 800
      // wide the scale is 2, and the point (100, 50) lands at (200, 500).
      const QPointF c(pt[0].get<double>() * s, (bed_.height() - pt[1].get<double>()) * s);
      p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
      p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
    }
  }

 private:
  QImage picture_;
  QSizeF bed_;
  Json points_;
};

QLabel* text(const QString& words, int size = 15) {
  auto* label = new QLabel(words);
  label->setWordWrap(true);
  label->setFont(orvaFont(size));
  label->setContentsMargins(16, 10, 16, 10);
  return label;
}
}  // namespace

// The modal sheet is the QObject parent, so this object is deleted with it, and the connection to
// the bridge ends then too.
CameraCalibrationSheet::CameraCalibrationSheet(ModalSheet& sheet, AppState& app, LaserController& laser,
                                               CameraUnderlay& underlay, BridgeController& bridge,
                                               std::optional<std::string> devHook)
    : QObject(&sheet),
      app_(app),
      laser_(laser),
      underlay_(underlay),
      bridge_(&bridge),
      devHook_(std::move(devHook)),
      sheet_(&sheet) {
  setObjectName("cameraCalibration");
  sheet.setObjectName("cameraCalibrationSheet");
  // The controller's polls keep "ready" current.
  connect(&bridge, &BridgeController::changed, this, &CameraCalibrationSheet::refresh);
  refresh();
  // Any hook value starts a run on dots already burned; the value "use" also accepts the result at
  // the end of calibrate(). The zero timer holds the run back until control returns to the event
  // loop, when the code that opens the sheet has finished wiring it up.
  if (devHook_) {
    QPointer<CameraCalibrationSheet> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->calibrate(false);
    });
  }
}

QPushButton* CameraCalibrationSheet::cancelButton() const { return sheet_->cancelButton(); }
QPushButton* CameraCalibrationSheet::useButton() const { return sheet_->confirmButton(); }

// False as well when the bridge is gone, since bridge_ is a guarded pointer that turns null.
bool CameraCalibrationSheet::ready() const { return bridge_ && cameraLaserReady(*bridge_); }

// The laser's own reported size wins over the bed in the app's view. With neither known the result
// is 0 x 0, which callers have to cope with.
QSizeF CameraCalibrationSheet::bed() const {
  if (auto known = laser_.bedSize()) return *known;
  const Json& b = app().view()->value("bed", Json::object());
  return {b.value("width", 0.0), b.value("height", 0.0)};
}

// Asked of the engine once and then kept, so the heading, the question and the crosses describe
// the same grid. If the engine raises, nothing is kept and the next call asks again.
const Json& CameraCalibrationSheet::grid() {
  if (!grid_) {
    const QSizeF size = bed();
    grid_ = app().engine().call("cameraGrid", Json{{"width", size.width()}, {"height", size.height()}});
  }
  return *grid_;
}

// Columns times rows, so 6 by 4 gives 24. The page calls this while it is being built, so an
// engine error must not escape from here.
int CameraCalibrationSheet::dotCount() {
  try {
    const Json& g = grid();
    return g.value("columns", 0) * g.value("rows", 0);
  } catch (const std::exception&) {
    return 0;  // a bed the engine can't grid shows no dots; the run says why
  }
}

// The state word is put into mid-sentence form because it follows a colon. A non-empty message
// from the job is added after a dash, before the closing full stop.
std::string CameraCalibrationSheet::unfinishedBurn(const BridgeJob& job) {
  std::string out =
      std::string("The dots didn't finish burning: ") + CameraMoves::midSentence(bridgeJobStateWord(job.state));
  if (job.message && !job.message->empty()) out += " — " + *job.message;
  return out + ".";
}

// Three times the estimate plus two minutes, in milliseconds: an estimate of 60 s allows 300 s.
// The fixed part keeps a tiny or missing estimate from giving up at once.
std::chrono::milliseconds CameraCalibrationSheet::burnDeadline(double estimatedSeconds) {
  return std::chrono::milliseconds(std::llround((3 * estimatedSeconds + 120) * 1000));
}

// Each new step starts here, which makes this the common point where a cancelled run stops. It
// throws before the stage and text change, so a cancelled run never shows a further step.
void CameraCalibrationSheet::showStep(const std::string& words) {
  if (cancelled_) throw Problem("cancelled");
  stage_ = Stage::working;
  step_ = words;
  refresh();
  emit stageChanged();
}

// Returns two base64 JPEGs, back left first and back right second. Pictures before and after the
// burn come from this same loop, so the two lists match corner by corner.
QCoro::Task<std::vector<std::string>> CameraCalibrationSheet::bedPictures(std::string label) {
  QPointer<CameraCalibrationSheet> self(this);
  std::vector<std::string> out;
  for (ParkCorner corner : {ParkCorner::backLeft, ParkCorner::backRight}) {
    showStep("Moving the head to the " + CameraMoves::midSentence(corner.label()) + " corner…");
    // A local guarded copy: the bridge can go away during the await, and bridge_ can't be read
    // afterwards until self has been checked.
    QPointer<BridgeController> bridge = bridge_;
    const QSizeF size = bed();
    auto message = co_await CameraMoves::park(*bridge, corner, size);
    // The check on self comes first, because everything after it touches members. Gone is caught
    // without a word in calibrate(), as there is no sheet left to show a problem on.
    if (!self) throw Gone{};
    if (message) throw Problem(*message);
    if (!bridge) throw Problem("The bridge went away.");
    showStep("Taking a picture " + label + "…");
    const QByteArray jpeg = co_await CameraMoves::freshFrame(*bridge);
    if (!self) throw Gone{};
    out.push_back(jpeg.toBase64().toStdString());
  }
  co_return out;
}

// Polls about twice a second until the job named kJobName completes. It returns normally on
// completion alone; cancelling, a lost bridge, another end state or the deadline all throw.
QCoro::Task<> CameraCalibrationSheet::waitForJob(double estimatedSeconds) {
  QPointer<CameraCalibrationSheet> self(this);
  const auto deadline = camera_time::now() + burnDeadline(estimatedSeconds);
  while (camera_time::now() < deadline) {
    co_await camera_time::sleep(500ms);
    if (!self) throw Gone{};
    if (cancelled_) throw Problem("cancelled");
    QPointer<BridgeController> bridge = bridge_;
    if (!bridge) throw Problem("The bridge went away.");
    co_await bridge->refresh();
    if (!self) throw Gone{};
    // A missing status isn't a failure: the loop tries again, and the deadline bounds how long
    // that can go on.
    if (!bridge || !bridge->status()) continue;
    const auto& job = bridge->status()->machine.job;
    // Until the bridge reports our job it may show none or one of another name; neither says
    // anything about the dots, so the wait goes on.
    if (!job || job->name != kJobName) continue;
    if (job->state == BridgeJobState::completed) co_return;
    if (job->state == BridgeJobState::running || job->state == BridgeJobState::paused) continue;
    // Not completed, running or paused, so the burn won't be waited for any longer and its state
    // goes into the message.
    throw Problem(unfinishedBurn(*job));
  }
  throw Problem("The dots took far longer to burn than expected.");
}

// Callers drop the returned task, so failures have to end in the catches below to reach the user.
// With burn false, the before pictures and the job are skipped and the dots on the card are
// photographed as they are.
QCoro::Task<> CameraCalibrationSheet::calibrate(bool burn) {
  QPointer<CameraCalibrationSheet> self(this);
  cancelled_ = false;
  try {
    showStep("Fixing the camera's focus…");
    QPointer<BridgeController> bridge = bridge_;
    if (!bridge) throw Problem("The bridge went away.");
    // Locked ahead of the first picture, so the pictures before and after the burn are taken at
    // one focus setting. The value goes to the engine with them when the camera reports one.
    const BridgeCamera camera = co_await bridge->client().lockCameraFocus();
    if (!self) throw Gone{};
    const std::optional<long long> focus = camera.focus;
    if (burn) {
      // Must come before the job starts: these show the card without the new dots. They stay in
      // before_, so a later run in this sheet that reuses the dots sends them too.
      before_ = co_await bedPictures("before");
      showStep("Burning the dots…");
      const QSizeF size = bed();
      const std::optional<double> maxPower = laser_.maxPower();
      const Json job = app().engine().call("cameraDotsJob", Json{{"width", size.width()},
                                                                 {"height", size.height()},
                                                                 {"power", power(app())},
                                                                 {"speed", speed(app())},
                                                                 {"maxPower", maxPower.value_or(1000)}});
      const std::string gcode = job.value("text", std::string());
      const double estimate = job.value("estimatedSeconds", 0.0);
      // The job carries the name waitForJob() looks for; under another name the wait would pass it
      // over until the deadline.
      const PendingJob pending = PendingJob::fromText(kJobName, gcode);
      // Fetched again because the awaits in between gave the bridge time to disappear.
      bridge = bridge_;
      if (!bridge) throw Problem("The bridge went away.");
      std::string name = kJobName;
      JobLines lines = pending.lines;
      auto refused = co_await bridge->run(name, lines);
      if (!self) throw Gone{};
      if (refused) throw Problem(*refused);
      co_await waitForJob(estimate);
    }
    const std::vector<std::string> after = co_await bedPictures(burn ? "after" : "of the dots");
    showStep("Finding the dots…");
    co_await camera_time::sleep(50ms);  // the step text paints before the engine holds the screen
    if (!self) throw Gone{};
    const QSizeF size = bed();
    // "after" is always sent; "before" and "focus" are added when there is a value, so the engine
    // sees a missing key rather than a null.
    Json args = {{"width", size.width()}, {"height", size.height()}, {"after", after}};
    if (before_) args["before"] = *before_;
    if (focus) args["focus"] = *focus;
    const Json reply = app().engine().call("calibrateCamera", args);
    std::optional<QImage> preview;
    if (reply.is_object() && reply.contains("preview") && !reply["preview"].is_null())
      preview = engineImage(reply["preview"]);
    if (!reply.is_object() || !reply.contains("model") || !reply["model"].is_object())
      throw Problem("The engine sent no camera model.");
    // Members change only once the preview is decoded and the model checked, so a bad reply leaves
    // the earlier result alone. The model is set before the stage turns to done, which page()
    // relies on.
    model_ = reply["model"];
    preview_ = std::move(preview);
    stage_ = Stage::done;
    refresh();
    emit stageChanged();
    if (devHook_ == "use") use();
  } catch (const Gone&) {
  } catch (const EngineError& e) {
    if (self) self->fail(e.message);
  } catch (const std::exception& e) {
    if (self) self->fail(e.what());
  }
}

// A cancelled run also arrives here, as the exception from showStep() or waitForJob(). It goes
// back to the setup page without a message; a real failure shows its text in the problem card.
void CameraCalibrationSheet::fail(const std::string& message) {
  stage_ = cancelled_ ? Stage::setup : Stage::failed;
  problem_ = cancelled_ ? std::string() : message;
  refresh();
  emit stageChanged();
}

void CameraCalibrationSheet::burnAndLineUp() {
  if (!ready()) return;
  // Cut to a whole number for the question: 25.7 reads as 25 %. The job still gets the exact
  // value.
  const long long percent = static_cast<long long>(std::trunc(power(app())));
  const QString message = QString(
                              "The laser burns %1 small dots across the whole bed at %2 % power. Make sure the "
                              "bed is covered with card or thin plywood and the lid is closed.")
                              .arg(dotCount())
                              .arg(percent);
  QPointer<CameraCalibrationSheet> self(this);
  // The answer comes later, possibly after the sheet has closed, so the callback holds a guarded
  // pointer.
  confirm(sheet_, "Burn the dots", message, "Burn the calibration dots?", [self] {
    if (self) self->calibrate(true);
  });
}

// Nothing is burned, so no question is asked, but the head still moves to the corners, so the
// laser has to be ready.
void CameraCalibrationSheet::useDotsAlreadyBurned() {
  if (ready()) calibrate(false);
}

// The sheet's submit handler can call this at any stage, so without a finished model it does
// nothing. The model is saved before the underlay is switched on, and the sheet is dismissed last.
void CameraCalibrationSheet::use() {
  if (stage_ != Stage::done || !model_ || !bridge_) return;
  Json model = *model_;
  const std::string name = CameraCalibrations::bridgeName(*bridge_);
  // The camera height the user measured outlives a new line-up.
  if (auto stored = CameraCalibrations::load(app(), name); stored && stored->contains("cameraHeight"))
    model["cameraHeight"] = (*stored)["cameraHeight"];
  CameraCalibrations::save(app(), model, name);
  underlay_.setEnabled(true);
  sheet_->dismiss();
}

// Sets the flag and asks the machine to stop at once; the coroutine isn't ended here. It notices
// the flag at its next step or job poll and then unwinds through fail(). Outside a run this does
// nothing.
void CameraCalibrationSheet::cancel() {
  if (stage_ != Stage::working) return;
  cancelled_ = true;
  if (bridge_) {
    BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
    bridge_->perform(std::move(stop));
  }
}

// What the page shows; the page is built again only when this changes, so a
// status poll never takes a half-typed number away.
std::string CameraCalibrationSheet::shownState() {
  // Serialised to one string so that a single comparison covers everything. ready() is part of it,
  // so a laser becoming free rebuilds the page and gives the buttons their actions.
  return Json{int(stage_), step_, problem_, ready(), power(app()), speed(app()), model_.has_value()}.dump();
}

void CameraCalibrationSheet::refresh() {
  std::string now = shownState();
  // shown_ is empty until the first call, so that one always goes through.
  if (!shown_.empty() && now == shown_) return;
  shown_ = std::move(now);
  showHeader();
  // Not from inside the event that asked: a field's own commit may be it.
  sheet_->rebuildSoon();
}

// "Use This" shows only with a result; without one its place stays empty,
// so the title keeps the middle.
void CameraCalibrationSheet::showHeader() {
  const bool done = stage_ == Stage::done;
  sheet_->cancelButton()->setText(done ? "Not now" : "Cancel");
  QPushButton* use = sheet_->confirmButton();
  // The same condition use() tests, apart from the bridge, so the button isn't offered without a
  // model to keep.
  const bool offered = done && model_;
  use->setText(offered ? "Use This" : "");
  use->setEnabled(offered);
}

QWidget* CameraCalibrationSheet::page() {
  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // May be null if the bridge has gone; the page is then built without the live picture.
  BridgeController* bridge = bridge_;
  if (stage_ == Stage::setup || stage_ == Stage::failed) {
    if (stage_ == Stage::failed) {
      auto* card = new GroupCard;
      card->setObjectName("problemCard");
      card->addRow(cameraWarningRow(QString::fromStdString(problem_)));
      column->addSpacing(8);
      column->addWidget(card);
    }
    column->addWidget(new SectionHeader("What the camera sees"));
    if (bridge) column->addWidget(cameraLivePicture(*bridge));
    column->addWidget(new SectionHeader("Get ready"));
    auto* steps = new GroupCard;
    steps->addRow(text(kStepOne));
    steps->addRow(text(kStepTwo));
    column->addWidget(steps);
    column->addWidget(new SectionHeader(QString("3. Burn %1 dots").arg(dotCount())));
    auto* card = new GroupCard;
    QPointer<CameraCalibrationSheet> self(this);
    auto* powerField = new NumberField("Power", power(app()), "%", 1.0, [self](double v) {
      if (!self) return;
      // Held to 1 to 100 before it is stored, so typing 150 keeps 100, and the next rebuild shows
      // the stored number.
      self->app().prefs().set("camera.cal.power", std::clamp(v, 1.0, 100.0));
      // Queued on self, so refresh() runs after this callback has returned, and is dropped if the
      // object is deleted first.
      QMetaObject::invokeMethod(self, &CameraCalibrationSheet::refresh, Qt::QueuedConnection);
    });
    powerField->setObjectName("power");
    card->addRow(powerField);
    auto* speedField = new NumberField("Speed", speed(app()), "mm/min", 100.0, [self](double v) {
      if (!self) return;
      self->app().prefs().set("camera.cal.speed", v);
      QMetaObject::invokeMethod(self, &CameraCalibrationSheet::refresh, Qt::QueuedConnection);
    });
    speedField->setObjectName("speed");
    card->addRow(speedField);
    // Read once, so both buttons and the footnote agree within one build. When the laser is busy
    // the buttons get an empty function. The handlers test ready() again, since it can change
    // before a click.
    const bool canRun = ready();
    auto* buttons = new QWidget;
    auto* stack = new QVBoxLayout(buttons);
    stack->setContentsMargins(16, 10, 16, 12);
    stack->setSpacing(8);
    PillButton::Options primary;
    primary.primary = true;
    primary.icon = cameraIcon(CameraIcon::crosshair, 18, Qt::white);
    auto* burn =
        new PillButton("Burn the dots and line up",
                       canRun ? std::function<void()>([this] { burnAndLineUp(); }) : std::function<void()>(), primary);
    burn->setObjectName("burnDots");
    stack->addWidget(burn);
    PillButton::Options plain;
    plain.icon = cameraIcon(CameraIcon::dotGrid, 18, OrvaColour::accent);
    auto* reuse = new PillButton(
        "Use the dots already burned",
        canRun ? std::function<void()>([this] { useDotsAlreadyBurned(); }) : std::function<void()>(), plain);
    reuse->setObjectName("useBurnedDots");
    stack->addWidget(reuse);
    card->addRow(buttons);
    column->addWidget(card);
    column->addWidget(new Footnote(canRun ? kReadyNote : kBusyNote));
  } else if (stage_ == Stage::working) {
    column->addSpacing(8);
    if (bridge) column->addWidget(cameraLivePicture(*bridge));
    column->addSpacing(12);
    auto* card = new GroupCard;
    card->addRow(cameraSpinnerRow(QString::fromStdString(step_)));
    column->addWidget(card);
    column->addWidget(new Footnote(kWorkingNote));
  } else {
    column->addWidget(new SectionHeader("Lined up"));
    auto* card = new GroupCard;
    card->setObjectName("resultCard");
    if (preview_) {
      auto* holder = new QWidget;
      auto* pad = new QVBoxLayout(holder);
      pad->setContentsMargins(12, 12, 12, 12);
      // Reads the kept grid_ and doesn't ask the engine: if no grid was ever made, the picture is
      // shown without crosses.
      pad->addWidget(new GridMarks(*preview_, bed(), grid_ ? grid_->value("points", Json::array()) : Json::array()));
      card->addRow(holder);
    }
    // The done stage is entered only after model_ is set, so it holds a value here.
    const Json& m = *model_;
    auto value = [](const QString& words) { return new QLabel(words); };
    const long long dots = m.value("dots", 0LL);
    card->addRow(new GroupRow("Dots found", {}, value(QString("%1 of %2").arg(dots).arg(dotCount()))));
    card->addRow(new GroupRow("Accuracy", {},
                              value(QString::fromUtf8("± ") + QString::number(m.value("rmsMM", 0.0), 'f', 2) + " mm")));
    if (m.contains("focus") && m["focus"].is_number())
      card->addRow(new GroupRow("Focus locked at", {}, value(QString::fromStdString(fmt(m["focus"].get<double>())))));
    column->addWidget(card);
    column->addWidget(new Footnote(kDoneNote));
  }
  return page;
}

CameraCalibrationSheet* showCameraCalibration(QWidget* owner, BridgeController& bridge,
                                              std::optional<std::string> devHook) {
  // The sheet is built before the line-up that fills it; its body waits.
  auto lineUp = std::make_shared<QPointer<CameraCalibrationSheet>>();
  // The callbacks share a guarded pointer that is still null while the sheet is being made. They
  // test it on each call, so they do nothing before the line-up exists or after it is deleted.
  SheetOptions options;
  options.action = "Use This";
  options.width = kMaxWidth;
  options.maxHeightShare = kMaxHeightShare;
  options.sideWidth = kSideButton;
  // A stray tap must not close the sheet in the middle of a burn; closing goes through its
  // buttons, where cancel() can stop the laser.
  options.closesOnTapOutside = false;
  options.onSubmit = [lineUp] {
    if (*lineUp) (*lineUp)->use();
    return false;  // the line-up closes the sheet itself once the model is kept
  };
  options.onCancel = [lineUp] {
    if (*lineUp) (*lineUp)->cancel();
  };
  ModalSheet* sheet = showSheet(
      owner, [lineUp](ModalSheet&) -> QWidget* { return *lineUp ? (*lineUp)->page() : nullptr; }, "Line Up the Camera",
      std::move(options));
  *lineUp = new CameraCalibrationSheet(*sheet, AppScope::read(owner), LaserScope::laser(owner),
                                       DesignScope::underlay(owner), bridge, std::move(devHook));
  // The body builder gave null while the pointer was unset; now that it is set, the first real
  // page can be built.
  sheet->rebuild();
  return *lineUp;
}
