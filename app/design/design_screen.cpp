#include "design/design_screen.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

#include "app_scope.h"
#include "app_state.h"
#include "design/burn_preview.h"
#include "design/design_canvas.h"
#include "design/design_controller.h"
#include "design/design_menus.h"
#include "design/design_shortcuts.h"
#include "design/frame_buttons.h"
#include "design/inspector/side_panel.h"
#include "design/prepared_burn.h"
#include "footnote.h"
#include "glyphs.h"
#include "laser/laser_controller.h"
#include "laser/laser_scope.h"
#include "message_box.h"
#include "pill_button.h"
#include "rounded_panel.h"
#include "section_header.h"
#include "theme.h"
#include "window_overlay.h"

namespace {
constexpr int kPanelWidth = 380;
constexpr int kBarInset = 12;
}  // namespace

DesignScreen::DesignScreen(DesignController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), canvasArea_(new QWidget), divider_(new QFrame) {
  canvasArea_->setObjectName("canvasArea");
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(canvasArea_, 1);
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QString("background: %1;").arg(OrvaColour::divider.name(QColor::HexArgb)));
  row->addWidget(divider_);
  inspector_ = new SidePanel([this](const QString& m) { problem(m); }, [this] { return keepProportions_; },
                             [this](bool keep) { setKeepProportions(keep); }, this);
  inspector_->setObjectName("inspector");
  inspector_->setFixedWidth(kPanelWidth);
  row->addWidget(inspector_);

  canvas_ = new DesignCanvas(controller_.viewport(), canvasArea_);
  canvas_->setObjectName("canvas");
  canvas_->setOnViewportChanged([this] { canvas_->update(); });

  floatingBar_ = new RoundedPanel(QColor(255, 255, 255, 217), 40, true, canvasArea_);
  floatingBar_->setObjectName("floatingBar");
  auto* bar = new QHBoxLayout(floatingBar_);
  bar->setContentsMargins(6, 6, 6, 6);
  bar->setSpacing(10);
  frameButtons_ = new FrameButtons(floatingBar_);
  frameButtons_->setObjectName("frameButtons");
  bar->addWidget(frameButtons_);
  send_ = new PillButton("Send to Laser", {}, PillButton::Options{glyphIcon(Glyph::bolt, 19), nullptr, true, false});
  send_->setObjectName("sendButton");
  bar->addWidget(send_);

  busyBox_ = new RoundedPanel(QColor(255, 255, 255, 235), 12, false, canvasArea_);
  busyBox_->setObjectName("busyBox");
  auto* busyRow = new QHBoxLayout(busyBox_);
  busyRow->setContentsMargins(20, 20, 20, 20);
  busyRow->setSpacing(10);
  auto* spinner = new QProgressBar;
  spinner->setRange(0, 0);
  spinner->setFixedSize(20, 20);
  spinner->setTextVisible(false);
  busyRow->addWidget(spinner);
  auto* busyText = new QLabel(QStringLiteral("Preparing the burn…"));
  busyText->setFont(orvaFont(15));
  busyRow->addWidget(busyText);
  busyBox_->hide();

  canvasArea_->installEventFilter(this);
  connect(&controller_, &DesignController::changed, this, &DesignScreen::refresh);
  AppScope::of(this);
  setBusy(false);
  refresh();
}

QSizeF DesignScreen::bedSize() const {
  const auto view = AppScope::read(this).view();
  const Json& bed = view->value("bed", Json::object());
  return {bed.value("width", 0.0), bed.value("height", 0.0)};
}

void DesignScreen::refresh() {
  const bool inspector = controller_.showInspector();
  divider_->setVisible(inspector);
  inspector_->setVisible(inspector);
  const QSizeF bed = bedSize();
  canvas_->setTool(controller_.tool());
  canvas_->setKeepProportions(keepProportions_);
  canvas_->update();
  if (bed != lastBed_ && !controller_.canvasSize().isEmpty()) {
    lastBed_ = bed;
    QTimer::singleShot(0, this, &DesignScreen::fit);
  }
}

bool DesignScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && watched != this && event->type() == QEvent::KeyPress && takesWindowKeys() &&
      runShortcut(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == canvasArea_ && event->type() == QEvent::Resize) {
    const QSize size = canvasArea_->size();
    if (size != controller_.canvasSize()) {
      const bool first = controller_.canvasSize().isEmpty();
      controller_.setCanvasSize(size);
      lastBed_ = bedSize();
      controller_.viewport().fit(lastBed_, QSizeF(size));
      placeOverlays();
      if (!first) QTimer::singleShot(0, this, &DesignScreen::refresh);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DesignScreen::placeOverlays() {
  canvas_->setGeometry(canvasArea_->rect());
  // A canvas too narrow for the bar with its labels (the smallest window)
  // keeps it in one row, the framing buttons showing only their marks: a
  // second row would lie over the top of the bed. Only a canvas narrower
  // still gets the framing buttons over "Send to Laser" rather than cut off.
  const int room = canvasArea_->width() - 2 * kBarInset;
  auto* row = static_cast<QBoxLayout*>(floatingBar_->layout());
  row->setDirection(QBoxLayout::LeftToRight);
  row->setAlignment(send_, Qt::Alignment());
  frameButtons_->setCompact(false);
  QSize bar = floatingBar_->sizeHint();
  if (bar.width() > room) {
    frameButtons_->setCompact(true);
    bar = floatingBar_->sizeHint();
  }
  if (bar.width() > room) {
    row->setDirection(QBoxLayout::TopToBottom);
    row->setAlignment(send_, Qt::AlignRight);
    bar = floatingBar_->sizeHint();
  }
  floatingBar_->setGeometry(canvasArea_->width() - kBarInset - bar.width(), kBarInset, bar.width(), bar.height());
  const QSize box = busyBox_->sizeHint();
  busyBox_->setGeometry((canvasArea_->width() - box.width()) / 2, (canvasArea_->height() - box.height()) / 2,
                        box.width(), box.height());
  floatingBar_->raise();
  busyBox_->raise();
}

void DesignScreen::fit() {
  lastBed_ = bedSize();
  controller_.viewport().fit(lastBed_, QSizeF(controller_.canvasSize()));
  placeOverlays();
  canvas_->update();
  refresh();
}

void DesignScreen::setBusy(bool busy) {
  busy_ = busy;
  busyBox_->setVisible(busy);
  if (busy) send_->setOnPressed({});
  else send_->setOnPressed([this] { prepareBurn(); });
  placeOverlays();
}

void DesignScreen::setKeepProportions(bool keep) {
  keepProportions_ = keep;
  refresh();
}

namespace {
struct BurnOutcome {
  std::optional<PreparedBurn> burn;
  QString failure;
};

BurnOutcome readBurnOutcome(std::string_view text) {
  BurnOutcome o;
  try {
    o.burn = readPreparedBurn(text);
  } catch (const EngineError& e) {
    o.failure = QString::fromStdString(e.message);
  } catch (const std::exception& e) {
    o.failure = QString::fromUtf8(e.what());
  }
  return o;
}
}  // namespace

void DesignScreen::prepareBurn(std::optional<Json> test) {
  if (busy_) return;
  runPrepareBurn(std::move(test));
}

QCoro::Task<> DesignScreen::runPrepareBurn(std::optional<Json> test) {
  QPointer<DesignScreen> self(this);
  AppState& state = AppScope::read(this);
  LaserController& laser = LaserScope::laser(this);
  // A number field being edited commits its value before the design is read.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  setBusy(true);
  // The engine blocks this thread: the busy box is painted now, straight to
  // the window, rather than by an update that would come after the engine.
  // A repaint paints all the window waits to have painted, so the part of the
  // canvas a sheet that just closed uncovered is painted too.
  busyBox_->repaint();
  Json args = Json::object();
  const Json& profile = state.profile();
  args["scanOffsets"] = profile.value("scanOffsets", Json());
  args["rotary"] = profile.value("rotary", Json());
  if (auto rate = laser.rapidRate(); rate && *rate > 0) args["rapidRate"] = *rate;
  if (auto accel = laser.acceleration(); accel && *accel > 0) args["acceleration"] = *accel;
  // The Z axis's own limits, read the same way: a job lowered per pass moves Z between passes.
  if (auto rate = laser.zRapidRate(); rate && *rate > 0) args["zRapidRate"] = *rate;
  if (auto accel = laser.zAcceleration(); accel && *accel > 0) args["zAcceleration"] = *accel;
  if (test) args["test"] = *test;
  // The moves come compact after the reply's JSON: a photo's millions of
  // them take about a byte each, and are decoded, not parsed.
  args["compactMoves"] = true;
  // The engine works on this thread; its reply text is read on a worker
  // thread, the move list straight into a packed array, while the busy box
  // stays up.
  BurnOutcome outcome;
  // The reply is read where the engine left it, and handed back once read.
  auto reply = std::make_shared<EngineReplyBytes>();
  try {
    *reply = state.engine().callBytes(test ? "materialTest" : "prepareBurn", args);
  } catch (const std::exception& e) {
    outcome.failure = QString::fromUtf8(e.what());
  }
  if (outcome.failure.isEmpty()) {
    // The engine keeps what it prepared: its raster for the page is made on
    // a second worker while the reply is read.
    std::optional<BurnRasterOrder> raster;
    if (reply->text().rfind("{\"ok\"", 0) == 0) {
      const auto view = state.view();
      const Json* bed = nullptr;
      if (view && view->is_object())
        if (auto it = view->find("bed"); it != view->end() && it->is_object()) bed = &*it;
      QWidget* host = pageHost();
      if (bed && bed->value("width", Json()).is_number() && bed->value("height", Json()).is_number()) {
        const double ppm = BurnPreview::expectedPixelsPerMM(host->size(), bed->at("width").get<double>(),
                                                            bed->at("height").get<double>(), host->devicePixelRatioF());
        if (ppm > 0) raster = startBurnRaster(state.engine(), ppm, BurnPreview::travelShown(state));
      }
    }
    QFuture<BurnOutcome> reading = QtConcurrent::run([reply] {
      BurnOutcome read = readBurnOutcome(reply->text());
      reply->release();
      return read;
    });
    outcome = co_await reading;
    if (outcome.burn) outcome.burn->raster = std::move(raster);
    else if (raster) raster->result.waitForFinished();
  }
  if (!self) co_return;
  setBusy(false);
  if (!outcome.burn) {
    problem(outcome.failure);
    co_return;
  }
  // The send needs only the job's name and G-code; the page never reads the
  // G-code, so it moves out of the burn instead of being copied.
  Json& burn = outcome.burn->burn;
  auto job = std::make_shared<Json>(Json::object());
  (*job)["name"] = burn["name"];
  if (auto text = burn.find("text"); text != burn.end()) {
    (*job)["text"] = std::move(*text);
    burn.erase(text);
  }
  auto* preview = new BurnPreview(
      std::move(*outcome.burn),
      [self, job] {
        if (self) self->sendBurn(*job);
      },
      pageHost());
  preview->setObjectName("burnPreview");
}

QWidget* DesignScreen::pageHost() {
  // The pages need the application state above them: the scope, not the window.
  for (QWidget* at = this; at; at = at->parentWidget())
    if (qobject_cast<AppScope*>(at)) return at;
  return window();
}

void DesignScreen::sendBurn(const Json& burn) {
  AppState& state = AppScope::read(this);
  const std::string name = burn.at("name").get<std::string>();
  // A refusal here raises: the preview shows it and stays open.
  PendingJob job = PendingJob::fromText(name, burn.at("text").get<std::string>());
  state.setPendingJob(std::move(job));
  state.setTab(AppTab::laser);
  if (name == "Design") (void)state.run("sentToLaser");
}

QList<QAction*> DesignScreen::addMenu() {
  delete menuOwner_;
  menuOwner_ = new QObject(this);
  return buildAddMenu(*this, menuOwner_);
}

QList<QAction*> DesignScreen::moreMenu() {
  delete menuOwner_;
  menuOwner_ = new QObject(this);
  return buildMoreMenu(*this, menuOwner_);
}

QMessageBox* DesignScreen::message(const QString& title, const QString& text) {
  QMessageBox* box = messageBox(this, title, text, QMessageBox::Ok);
  box->open();
  return box;
}

void DesignScreen::problem(const QString& text) {
  if (!isVisible() && !window()->isVisible()) return;  // the screen is gone
  message("Can't do that", text)->setObjectName("problemDialog");
}

void DesignScreen::notice(const QString& text) { message("Imported", text)->setObjectName("noticeDialog"); }

void DesignScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keys that no widget of this screen holds (no focus at all after a sheet
  // closed, or the focus on the toolbar) end at the window: the design's
  // shortcuts work there too.
  if (window() != this) window()->installEventFilter(this);
  if (!focusedOnce_) {
    focusedOnce_ = true;
    setFocus(Qt::OtherFocusReason);  // the shortcuts work before the first click
  }
}

void DesignScreen::keyPressEvent(QKeyEvent* event) {
  // Keys reach this screen only when the focused child (a text box, say) did
  // not take them, so a text field keeps Delete, Backspace and its editing keys.
  if (!runShortcut(event)) QWidget::keyPressEvent(event);
}

bool DesignScreen::runShortcut(QKeyEvent* event) {
  const auto shortcut = designShortcutFor(event->key(), event->modifiers());
  if (!shortcut) return false;
  event->accept();
  AppState& state = AppScope::read(this);
  try {
    switch (*shortcut) {
      case DesignShortcut::undo:
        (void)state.run("undo");
        break;
      case DesignShortcut::redo:
        (void)state.run("redo");
        break;
      case DesignShortcut::selectAll:
        (void)state.run("selectAll");
        break;
      case DesignShortcut::duplicate:
        (void)state.run("duplicate");
        break;
      case DesignShortcut::remove:
        (void)state.run("delete");
        break;
      case DesignShortcut::prepareBurn:
        prepareBurn();
        break;
      case DesignShortcut::fit:
        fit();
        break;
    }
  } catch (const std::exception& e) {
    qWarning("A shortcut's command failed: %s", e.what());  // never out of a slot
  }
  return true;
}

bool DesignScreen::takesWindowKeys() const {
  if (!isVisible()) return false;  // the laser tab
  // A sheet or the burn preview over the window keeps the keys for itself.
  for (const auto* overlay : window()->findChildren<WindowOverlay*>(Qt::FindDirectChildrenOnly))
    if (overlay->isVisible()) return false;
  // A text field elsewhere keeps its editing keys.
  const QWidget* focused = QApplication::focusWidget();
  return !focused || !focused->testAttribute(Qt::WA_InputMethodEnabled);
}
