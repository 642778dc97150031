#include "design/burn_preview.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/frame_design.h"
#include "design/switch_row.h"
#include "elided_text.h"
#include "fmt.h"
#include "footnote.h"
#include "glyphs.h"
#include "group_card.h"
#include "group_row.h"
#include "laser/frame_button.h"
#include "laser/laser_scope.h"
#include "message_box.h"
#include "pill_button.h"
#include "rounded_panel.h"
#include "section_header.h"
#include "theme.h"

namespace {
constexpr int kHeaderHeight = 60;
constexpr int kColumnWidth = 320;
constexpr double kMinZoom = 1, kMaxZoom = 4;
constexpr double kPinchPower = 0.08;
constexpr double kDoubleTapZoom = 3;
constexpr double kBedMargin = 24;
constexpr double kRasterPerPixel = 4;  // four raster pixels per physical pixel at zoom 1
const QColor kBedColour{0xE8, 0xCF, 0xA6};
const QColor kBurnColour{0x2E, 0x17, 0x08};
const QColor kTravelColour{0x00, 0x7A, 0xFF, 0x80};
const QColor kWarning{0xFF, 0x95, 0x00};
const char* const kTravelPref = "preview.travel";

bool isTrue(const Json& burn, const char* key) {
  auto it = burn.find(key);
  return it != burn.end() && it->is_boolean() && it->get<bool>();
}

// The laser-position mark, painted: a ring with a cross through it. Fonts
// seldom carry the crosshair character and show a missing-glyph box.
QPixmap crosshair(const QColor& ink, int size) {
  return paintedIcon(size,
                     [ink](QPainter& p) {
                       p.setRenderHint(QPainter::Antialiasing);
                       p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
                       p.drawEllipse(QPointF(12, 12), 7, 7);
                       p.drawLine(QPointF(12, 2), QPointF(12, 22));
                       p.drawLine(QPointF(2, 12), QPointF(22, 12));
                     })
      .pixmap(size, size);
}

// A mark of nothing but the crosshair is painted rather than written.
const QString kCrosshair = QStringLiteral("\u2316");

// A row of the notes: an icon, then the text; coloured icon and text when a
// colour is given, else an accent icon and the default text colour.
QWidget* note(const QString& icon, const QString& text, std::optional<QColor> colour) {
  auto* card = new GroupCard;
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 10, 16, 10);
  h->setSpacing(10);
  auto* mark = new QLabel(icon);
  mark->setObjectName("noteMark");
  mark->setFont(orvaFont(17));
  mark->setStyleSheet(QString("color: %1;").arg((colour ? *colour : OrvaColour::accent).name()));
  if (icon == kCrosshair) mark->setPixmap(crosshair(colour ? *colour : OrvaColour::accent, 20));
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(orvaFont(15));
  if (colour) label->setStyleSheet(QString("color: %1;").arg(colour->name()));
  h->addWidget(mark, 0, Qt::AlignTop);
  h->addWidget(label, 1);
  card->addRow(row);
  return card;
}

// A layer of the burn: its name at the left, its detail in grey filling the
// rest of the row, right-aligned. The detail keeps to one line ("20 % at 1000
// mm/min", not three) while the name beside it keeps its first letters at
// least, the rest of a long name cut with an ellipsis; only a detail too long
// for that wraps, beside the whole name or its first half of the row.
class LayerRow : public QWidget {
 public:
  LayerRow(const QString& name, const QString& detail)
      : name_(new ElidedText(name, Qt::AlignLeft, orvaFont(17), OrvaColour::text, this)),
        detail_(new QLabel(detail, this)) {
    setObjectName("layerRow");
    name_->setObjectName("layerName");
    detail_->setObjectName("layerDetail");
    detail_->setStyleSheet(QString("color: %1;").arg(OrvaColour::secondaryText.name(QColor::HexArgb)));
    detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detail_->setFont(orvaFont(15));
    detail_->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int text = std::max(name_->sizeHint().height(), detail_->heightForWidth(split(width).detail));
    return std::max(kLeastHeight, text + 2 * kPadY);
  }
  QSize sizeHint() const override {
    const int width = 2 * kPadX + kGap + name_->sizeHint().width() + oneLine();
    return {width, heightForWidth(width)};
  }
  // Never wider than a few letters of each: the column keeps its width.
  QSize minimumSizeHint() const override {
    return {2 * kPadX + kGap + name_->minimumSizeHint().width() + detail_->minimumSizeHint().width(), kLeastHeight};
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const Split s = split(width());
    const int nameHeight = name_->sizeHint().height();
    name_->setGeometry(kPadX, (height() - nameHeight) / 2, s.name, nameHeight);
    detail_->setGeometry(kPadX + s.name + kGap, kPadY, s.detail, height() - 2 * kPadY);
  }

 private:
  static constexpr int kPadX = 16, kPadY = 8, kGap = 8, kLeastHeight = 44, kNameLeast = 48;
  struct Split {
    int name, detail;
  };
  // A wrapped label breaks a line that has exactly its text's width: the one
  // point over keeps it whole.
  int oneLine() const { return detail_->fontMetrics().horizontalAdvance(detail_->text()) + 1; }
  Split split(int width) const {
    const int room = std::max(0, width - 2 * kPadX - kGap);
    const int whole = oneLine();
    const int least = std::min(name_->sizeHint().width(), kNameLeast);
    if (whole <= room - least) return {room - whole, whole};
    // The detail wraps whatever the name gets: the name whole, up to half the row.
    const int name = std::min(name_->sizeHint().width(), room / 2);
    return {name, room - name};
  }

  ElidedText* name_;
  QLabel* detail_;
};

QCoro::Task<> frameFromPreview(QPointer<QWidget> page, AppState* state, LaserController* laser) {
  try {
    const auto message = co_await frameDesign(*state, *laser, state->frameOutline());
    if (message && page) {
      QMessageBox* box = messageBox(page, "Can't frame", QString::fromStdString(*message), QMessageBox::Ok);
      box->setObjectName("cantFrameDialog");
      box->open();
    }
  } catch (const std::exception& e) {
    qWarning("Framing failed: %s", e.what());
  }
}
}  // namespace

std::string duration(double seconds) {
  const long long n = std::llround(seconds);  // halves away from zero
  if (n < 60) return withUnit(std::to_string(n), "s");
  if (n >= 3600)
    return withUnit(std::to_string(n / 3600), "h") + " " + withUnit(std::to_string((n % 3600) / 60), "min");
  return withUnit(std::to_string(n / 60), "min") + " " + withUnit(std::to_string(n % 60), "s");
}

std::vector<double> packMoves(const Json& moves) {
  std::vector<double> out;
  if (!moves.is_array()) return out;
  const size_t whole = moves.size() / 4 * 4;
  out.reserve(whole);
  for (size_t i = 0; i < whole; ++i) {
    const Json& m = moves[i];
    out.push_back(m.is_number_float() ? m.get_ref<const double&>() : m.is_number() ? m.get<double>() : 0.0);
  }
  return out;
}

void paintMoves(QPainter& p, const BurnMoves& moves, double bedW, double bedH, QSizeF box, bool travel,
                const std::atomic<bool>* stop) {
  if (bedW <= 0 || bedH <= 0) return;
  const double s = box.width() / bedW;
  auto at = [&](double x, double y) { return QPointF(x * s, box.height() - y * s); };
  QPen burn(kBurnColour, std::max(0.12 * s, 0.6), Qt::SolidLine, Qt::RoundCap);
  QPen trav(kTravelColour, 0.5, Qt::SolidLine, Qt::FlatCap);
  QPointF from = at(0, 0);
  // Neighbouring moves of one opacity are drawn as one polyline: a photo job
  // has millions of them.
  QPolygonF run;
  int runAlpha = -1;
  auto flush = [&] {
    if (run.size() >= 2) {
      QColor c = kBurnColour;
      c.setAlpha(runAlpha);
      burn.setColor(c);
      p.setPen(burn);
      p.drawPolyline(run);
    }
    run.clear();
    runAlpha = -1;
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    if (stop && (i & 0x3FFF) == 0 && stop->load(std::memory_order_relaxed)) break;
    const BurnMoves::Move m = moves[i];
    const QPointF to = at(m.x, m.y);
    const double power = m.power;
    if (power > 0) {
      const int alpha = static_cast<int>(std::lround(std::clamp(0.25 + 0.75 * power, 0.0, 1.0) * 255));
      if (alpha != runAlpha || run.isEmpty() || run.back() != from) {
        flush();
        run << from;
        runAlpha = alpha;
      }
      run << to;
    } else {
      flush();
      if (travel && m.kind == 0) {
        p.setPen(trav);
        p.drawLine(from, to);
      }
    }
    from = to;
  }
  flush();
}

QSize movePictureSize(QSize box) {
  if (box.isEmpty()) return {};
  const double pixels = double(box.width()) * box.height();
  if (pixels <= kMaxMovePixels) return box;
  const double k = std::sqrt(kMaxMovePixels / pixels);
  return QSize(std::max(1, int(box.width() * k)), std::max(1, int(box.height() * k)));
}

// ---- Bed area ------------------------------------------------------------------

BurnBedView::BurnBedView(const Json& burn, BurnMoves moves, QWidget* parent, std::optional<BurnRasterOrder> early)
    : QWidget(parent), moves_(std::make_shared<const BurnMoves>(std::move(moves))), early_(std::move(early)) {
  auto bed = burn.find("bed");
  if (bed != burn.end() && bed->is_array() && bed->size() >= 2 && (*bed)[0].is_number() && (*bed)[1].is_number()) {
    bedW_ = (*bed)[0].get<double>();
    bedH_ = (*bed)[1].get<double>();
  }
  setMinimumSize(200, 200);
  grabGesture(Qt::PinchGesture);
}

BurnBedView::~BurnBedView() {
  closing_->store(true);
  for (auto* watcher : findChildren<QFutureWatcher<QImage>*>()) {  // a late drawing is dropped
    watcher->disconnect(this);
    watcher->waitForFinished();
  }
  for (auto* watcher : findChildren<QFutureWatcher<std::vector<QImage>>*>()) {  // and late levels
    watcher->disconnect(this);
    watcher->waitForFinished();
  }
  for (auto* watcher : findChildren<QFutureWatcher<BurnRaster>*>()) {  // and a late raster
    watcher->disconnect(this);
    watcher->waitForFinished();
  }
  if (early_) early_->result.waitForFinished();  // it uses the engine this page was given
}

void BurnBedView::setTravel(bool travel) {
  if (travel_ == travel) return;
  travel_ = travel;
  render();
  update();
}

QRectF BurnBedView::bedBox() const { return bedBox(QRectF(rect()), bedW_, bedH_); }

QRectF BurnBedView::bedBox(QRectF area, double bedW, double bedH) {
  if (bedW <= 0 || bedH <= 0) return {};
  const QRectF room = area.adjusted(kBedMargin, kBedMargin + 44, -kBedMargin, -kBedMargin);
  const double k = std::min(room.width() / bedW, room.height() / bedH);
  const QSizeF size(bedW * k, bedH * k);
  return QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

double BurnBedView::pixelsPerMM(QSizeF box, double bedW, double bedH, double dpr) {
  if (bedW <= 0 || bedH <= 0) return 0;
  double ppm = std::min(box.width() / bedW, box.height() / bedH) * dpr * kRasterPerPixel;
  const double bound = std::sqrt(kMaxRasterPixels / (bedW * bedH));
  return std::min(ppm, bound);
}

void BurnBedView::resizeEvent(QResizeEvent*) { render(); }

void BurnBedView::render() {
  if (renderedTravel_ == travel_) return;  // one render per change of the setting
  const QRectF box = bedBox();
  if (box.width() <= 0) return;
  renderedTravel_ = travel_;
  ++renders_;
  const double ppm = pixelsPerMM(box.size(), bedW_, bedH_, devicePixelRatioF());
  // The raster started with the page is taken when it is the one this layout
  // needs; else it is left to finish unseen.
  QFuture<BurnRaster> result;
  if (early_ && early_->travel == travel_ && std::abs(early_->pixelsPerMM - ppm) <= 1e-9 * ppm) result = early_->result;
  else result = startBurnRaster(AppScope::read(this).engine(), ppm, travel_).result;
  const bool forTravel = travel_;
  rasterComing_ = forTravel;
  auto* watcher = new QFutureWatcher<BurnRaster>(this);
  connect(watcher, &QFutureWatcher<BurnRaster>::finished, this, [this, watcher, forTravel] {
    watcher->deleteLater();
    if (rasterComing_ == forTravel) rasterComing_.reset();
    QImage image = watcher->result().image;
    if (image.isNull() || renderedTravel_ != forTravel) {
      update();  // the move drawing stays, or starts when it waited for this raster
      return;
    }
    raster_ = std::move(image);
    levels_.clear();
    makeLevels();
    update();
    emit rasterArrived();
  });
  watcher->setFuture(result);
}

void BurnBedView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), OrvaColour::background);
  const QRectF box = bedBox();
  if (box.isEmpty()) return;
  p.translate(box.center() + pan_);
  p.scale(zoom_, zoom_);
  p.translate(-box.width() / 2, -box.height() / 2);
  const QRectF local(QPointF(0, 0), box.size());
  p.fillRect(local, kBedColour);
  if (raster_ && renderedTravel_ == travel_) {
    // Smooth drawing samples only the nearest source pixels: far below the
    // raster's size it skips whole one-pixel lines, so the raster is drawn
    // from a level that is at most twice the size shown.
    const double shown = local.width() * zoom_ * devicePixelRatioF();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(local, rasterFor(shown));
  } else {
    // The drawing is made once per box size and travel setting, on a worker
    // thread; the last one made stands in meanwhile. Moves so many that the
    // raster on its way comes first are drawn only when that raster fails.
    const QSize pixels = movePictureSize((box.size() * devicePixelRatioF()).toSize());
    const bool outrun = rasterComing_ == travel_ && moves_->size() >= kMovesOutrunFrom;
    if (!movesDrawn() && !outrun) drawMoves(pixels);
    if (!movesImage_.isNull()) {
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      p.drawImage(local, movesImage_);
    }
  }
  p.setPen(QPen(OrvaColour::grey, 1 / zoom_));
  p.setBrush(Qt::NoBrush);
  p.drawRect(local);
}

void BurnBedView::makeLevels() {
  if (!raster_) return;
  auto* watcher = new QFutureWatcher<std::vector<QImage>>(this);
  const QImage source = *raster_;
  connect(watcher, &QFutureWatcher<std::vector<QImage>>::finished, this, [this, watcher, source] {
    watcher->deleteLater();
    // A later render replaced the raster meanwhile: these levels are of the old one.
    if (!raster_ || raster_->constBits() != source.constBits()) return;
    levels_ = watcher->result();
    update();
    emit rasterLevelsMade();
  });
  watcher->setFuture(QtConcurrent::run([source, stop = closing_] {
    // Averaging halvings keep every line as a fainter one instead of
    // dropping it.
    std::vector<QImage> levels;
    QImage level = source;
    while (level.width() > 64 && level.height() > 64 && !stop->load()) {
      level = level.scaled(std::max(1, level.width() / 2), std::max(1, level.height() / 2), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
      levels.push_back(level);
    }
    return levels;
  }));
}

const QImage& BurnBedView::rasterFor(double screenPixels) const {
  const QImage* best = &*raster_;
  for (const QImage& level : levels_) {
    if (best->width() <= 2 * screenPixels) break;
    best = &level;
  }
  return *best;
}

bool BurnBedView::movesDrawn() const {
  const QSize pixels = movePictureSize((bedBox().size() * devicePixelRatioF()).toSize());
  return movesKey_ && movesKey_->first == pixels && movesKey_->second == travel_;
}

void BurnBedView::drawMoves(QSize pixels) {
  const auto key = std::make_pair(pixels, travel_);
  if (pixels.isEmpty() || movesPending_ == key) return;
  movesPending_ = key;
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
    watcher->deleteLater();
    if (movesPending_ == key) movesPending_.reset();
    movesImage_ = watcher->result();
    movesKey_ = key;
    update();
  });
  watcher->setFuture(QtConcurrent::run([moves = moves_, w = bedW_, h = bedH_, key, stop = closing_] {
    QImage image(key.first, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter mp(&image);
    mp.setRenderHint(QPainter::Antialiasing);
    paintMoves(mp, *moves, w, h, QSizeF(key.first), key.second, stop.get());
    mp.end();
    return image;
  }));
}

void BurnBedView::zoomBy(double s, QPointF focalMove) {
  zoom_ = std::clamp(zoom_ * std::pow(s, kPinchPower), kMinZoom, kMaxZoom);
  if (zoom_ > 1) pan_ += focalMove;
  if (zoom_ == 1) pan_ = QPointF(0, 0);
  update();
}

void BurnBedView::wheelEvent(QWheelEvent* event) {
  // A wheel notch counts as a pinch opened by a quarter.
  const double notches =
      event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 : event->pixelDelta().y() / 50.0;
  if (notches != 0) {
    zoom_ = std::clamp(zoom_ * std::pow(1.25, notches), kMinZoom, kMaxZoom);
    if (zoom_ == 1) pan_ = QPointF(0, 0);
    update();
  }
  event->accept();
}

void BurnBedView::mousePressEvent(QMouseEvent* event) { lastDrag_ = event->position(); }

void BurnBedView::mouseMoveEvent(QMouseEvent* event) {
  // A one-finger drag is a pinch that does not open: it pans while zoomed in.
  zoomBy(1, event->position() - lastDrag_);
  lastDrag_ = event->position();
}

void BurnBedView::mouseDoubleClickEvent(QMouseEvent*) {
  if (zoom_ > 1) {
    zoom_ = 1;
    pan_ = QPointF(0, 0);
  } else {
    zoom_ = kDoubleTapZoom;
  }
  update();
}

bool BurnBedView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      zoom_ = std::clamp(zoom_ * (1 + g->value()), kMinZoom, kMaxZoom);
      if (zoom_ == 1) pan_ = QPointF(0, 0);
      update();
    } else if (g->gestureType() == Qt::PanNativeGesture) {
      zoomBy(1, g->delta());
    }
    return true;
  }
  return QWidget::event(event);
}

// ---- The page --------------------------------------------------------------------

namespace {
PreparedBurn fromTree(Json burn) {
  PreparedBurn out;
  if (auto moves = burn.find("moves"); moves != burn.end()) {
    out.moves = BurnMoves(packMoves(*moves));
    burn.erase(moves);
  }
  out.burn = std::move(burn);
  return out;
}
}  // namespace

BurnPreview::BurnPreview(Json burn, std::function<void()> onSend, QWidget* window)
    : BurnPreview(fromTree(std::move(burn)), std::move(onSend), window) {}

BurnPreview::BurnPreview(PreparedBurn prepared, std::function<void()> onSend, QWidget* window)
    : WindowOverlay(window), burn_(std::move(prepared.burn)), onSend_(std::move(onSend)) {
  setObjectName("burnPreview");
  setAutoFillBackground(false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  column->addWidget(makeHeader());

  failure_ = new QLabel;
  failure_->setObjectName("previewFailure");
  failure_->setWordWrap(true);
  failure_->setContentsMargins(16, 8, 16, 8);
  failure_->setStyleSheet(QString("background: white; color: %1;").arg(OrvaColour::destructive.name()));
  failure_->setFont(orvaFont(15));
  failure_->hide();
  column->addWidget(failure_);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  bed_ = new BurnBedView(burn_, std::move(prepared.moves), nullptr, std::move(prepared.raster));
  bed_->setObjectName("previewBed");
  body->addWidget(bed_, 1);
  auto* divider = new QWidget;
  divider->setFixedWidth(1);
  divider->setStyleSheet(QString("background: %1;").arg(OrvaColour::divider.name(QColor::HexArgb)));
  body->addWidget(divider);

  body->addWidget(makeSideColumn());
  column->addLayout(body, 1);

  addFramePlate();
  bed_->installEventFilter(this);
  AppScope::of(this);  // the page follows the preferences it shows
  refresh();
  show();
  raise();
  setFocus();
}

// Cancel, the title and Send to Laser.
QWidget* BurnPreview::makeHeader() {
  auto* header = new QWidget;
  header->setFixedHeight(kHeaderHeight);
  header->setStyleSheet("background: white;");
  auto* head = new QHBoxLayout(header);
  head->setContentsMargins(12, 0, 12, 0);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("previewCancel");
  cancel->setFlat(true);
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setFont(orvaFont(17));
  cancel->setStyleSheet(
      QString("QPushButton { color: %1; border: none; padding: 8px; }").arg(OrvaColour::accent.name()));
  connect(cancel, &QPushButton::clicked, this, &BurnPreview::cancel);
  auto* title = new QLabel("Burn Preview");
  title->setFont(orvaFont(17, QFont::DemiBold));
  title->setAlignment(Qt::AlignCenter);
  send_ = new PillButton(
      "Send to Laser", [this] { send(); }, PillButton::Options{{}, nullptr, true, false});
  send_->setObjectName("previewSend");
  head->addWidget(cancel);
  head->addStretch(1);
  head->addWidget(title);
  head->addStretch(1);
  head->addWidget(send_);
  return header;
}

// The column beside the bed: the time, the layers in burn order, the notes,
// what is not burned and the travel switch.
QWidget* BurnPreview::makeSideColumn() {
  auto* scroll = new QScrollArea;
  scroll->setFixedWidth(kColumnWidth);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* side = new QWidget;
  auto* list = new QVBoxLayout(side);
  list->setContentsMargins(16, 8, 16, 16);
  list->setSpacing(6);
  list->addWidget(new SectionHeader("Time"));
  auto* time = new GroupCard;
  auto* seconds = new QLabel(QString::fromStdString(duration(burn_.value("estimatedSeconds", 0.0))));
  seconds->setObjectName("previewDuration");
  seconds->setStyleSheet(QString("color: %1;").arg(OrvaColour::secondaryText.name(QColor::HexArgb)));
  seconds->setFont(orvaFont(17));
  time->addRow(new GroupRow("Estimated", {}, seconds));
  list->addWidget(time);
  list->addWidget(new Footnote("From speeds and acceleration. Real jobs can run a little longer."));
  list->addWidget(new SectionHeader("Layers, in burn order"));
  auto* layers = new GroupCard;
  layers->setObjectName("previewLayers");
  for (const auto& l : burn_.value("layers", Json::array())) {
    if (!l.is_object()) continue;
    layers->addRow(new LayerRow(QString::fromStdString(l.value("name", std::string())),
                                QString::fromStdString(l.value("detail", std::string()))));
  }
  list->addWidget(layers);
  if (isTrue(burn_, "rotary"))
    list->addWidget(note("⬡", "Rotary on: Y moves are turned into the rotary's movement.", std::nullopt));
  if (isTrue(burn_, "startsAtLaserPosition"))
    list->addWidget(
        note(kCrosshair, "Burns at the laser's position, wherever the head is when you start it.", std::nullopt));
  if (isTrue(burn_, "outsideBed")) list->addWidget(note("⚠", "Part of the design is outside the bed.", kWarning));
  const Json skipped = burn_.value("skipped", Json::array());
  if (skipped.is_array() && !skipped.empty()) {
    list->addWidget(new SectionHeader("Not burned"));
    auto* card = new GroupCard;
    for (const auto& s : skipped)
      if (s.is_string()) card->addRow(new GroupRow(QString::fromStdString(s.get<std::string>())));
    list->addWidget(card);
  }
  auto* travelCard = new GroupCard;
  travel_ = new SwitchRow("Show travel moves", false, [this](bool on) {
    AppScope::read(this).prefs().set(kTravelPref, on);
    refresh();
  });
  travelCard->addRow(travel_);
  list->addWidget(travelCard);
  list->addWidget(new Footnote("Pinch, scroll or double-click the preview to zoom in."));
  list->addStretch(1);
  scroll->setWidget(side);
  return scroll;
}

void BurnPreview::addFramePlate() {
  // The frame control floats over the bed area, near its top.
  auto* plate = new RoundedPanel(QColor(255, 255, 255, 217), 22, false, bed_);
  auto* plateRow = new QHBoxLayout(plate);
  plateRow->setContentsMargins(6, 6, 6, 6);
  QPointer<QWidget> page(this);
  AppState* state = &AppScope::read(this);
  LaserController* laser = &LaserScope::laser(this);
  frame_ = new FrameButton([page, state, laser] { return frameFromPreview(page, state, laser); }, true, plate);
  frame_->setObjectName("previewFrame");
  plateRow->addWidget(frame_);
  plate->adjustSize();
}

double BurnPreview::expectedPixelsPerMM(QSize window, double bedW, double bedH, double dpr) {
  // The bed area is what the header and the side column leave (see the layout above).
  const QRectF area(0, 0, window.width() - kColumnWidth - 1, window.height() - kHeaderHeight);
  const QRectF box = BurnBedView::bedBox(area, bedW, bedH);
  if (box.width() <= 0) return 0;
  return BurnBedView::pixelsPerMM(box.size(), bedW, bedH, dpr);
}

bool BurnPreview::travelShown(AppState& state) { return state.prefs().flag(kTravelPref).value_or(false); }

void BurnPreview::refresh() {
  const bool travel = AppScope::read(this).prefs().flag(kTravelPref).value_or(false);
  travel_->setValue(travel);
  bed_->setTravel(travel);
}

bool BurnPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bed_ && event->type() == QEvent::Resize)
    for (auto* plate : bed_->findChildren<RoundedPanel*>(Qt::FindDirectChildrenOnly))
      plate->move((bed_->width() - plate->width()) / 2, 10);
  return WindowOverlay::eventFilter(watched, event);
}

void BurnPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OrvaColour::background);
}

void BurnPreview::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return cancel();
  event->accept();  // no key reaches the design screen under the page
}

void BurnPreview::send() {
  try {
    if (onSend_) onSend_();
  } catch (const std::exception& e) {
    // The job stays here: the user reads why and can cancel.
    failure_->setText(QString("This burn can't go to the laser: %1").arg(QString::fromUtf8(e.what())));
    failure_->show();
    return;
  }
  dismiss();
}

void BurnPreview::cancel() { dismiss(); }
