#include "design/design_screen.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/design_controller.h"
#include "design/design_shortcuts.h"
#include "footnote.h"
#include "glyphs.h"
#include "pill_button.h"
#include "rounded_panel.h"
#include "section_header.h"
#include "theme.h"

namespace {
constexpr int kPanelWidth = 380;
constexpr int kBarInset = 12;

// The canvas's place until the canvas itself lands: the bed, fitted into the
// area as the canvas will fit it, with its size written under it.
class BedPlaceholder : public QWidget {
 public:
  explicit BedPlaceholder(QWidget* parent) : QWidget(parent) {}
  void setBed(QSizeF bed) {
    bed_ = bed;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), OrvaColour::background);
    if (bed_.width() <= 0 || bed_.height() <= 0) return;
    const QRectF room = QRectF(rect()).adjusted(40, 80, -40, -60);
    const qreal scale = std::min(room.width() / bed_.width(), room.height() / bed_.height());
    const QSizeF drawn = bed_ * scale;
    const QRectF bed(room.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14));
    p.drawRoundedRect(bed.translated(0, 2), 4, 4);
    p.setBrush(Qt::white);
    p.drawRoundedRect(bed, 4, 4);
    // A 10 mm grid, as on the machine's bed.
    QPen grid(QColor(0x3C, 0x3C, 0x43, 0x1A), 0.5);
    p.setPen(grid);
    for (double x = 10; x < bed_.width(); x += 10)
      p.drawLine(QPointF(bed.left() + x * scale, bed.top()), QPointF(bed.left() + x * scale, bed.bottom()));
    for (double y = 10; y < bed_.height(); y += 10)
      p.drawLine(QPointF(bed.left(), bed.bottom() - y * scale), QPointF(bed.right(), bed.bottom() - y * scale));
    p.setPen(OrvaColour::secondaryText);
    p.setFont(orvaFont(13));
    p.drawText(QRectF(bed.left(), bed.bottom() + 6, bed.width(), 20), Qt::AlignCenter,
               QString("%1 × %2 mm").arg(bed_.width()).arg(bed_.height()));
  }

 private:
  QSizeF bed_;
};

QWidget* inspectorPlaceholder() {
  auto* panel = new QWidget;
  panel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Inspector"));
  column->addWidget(new Footnote("Layers, shapes and the bed are set here once the inspector's sections are in "
                                 "this copy of Orva."));
  column->addStretch(1);
  return panel;
}
}  // namespace

DesignScreen::DesignScreen(DesignController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), canvasArea_(new QWidget), divider_(new QFrame),
      inspector_(inspectorPlaceholder()) {
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(canvasArea_, 1);
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QString("background: %1;").arg(OrvaColour::divider.name(QColor::HexArgb)));
  row->addWidget(divider_);
  inspector_->setFixedWidth(kPanelWidth);
  row->addWidget(inspector_);

  canvas_ = new BedPlaceholder(canvasArea_);

  floatingBar_ = new RoundedPanel(QColor(255, 255, 255, 217), 40, true, canvasArea_);
  auto* bar = new QHBoxLayout(floatingBar_);
  bar->setContentsMargins(6, 6, 6, 6);
  bar->setSpacing(10);
  send_ = new PillButton("Send to Laser", {}, PillButton::Options{glyphIcon(Glyph::bolt, 19), nullptr, true, false});
  bar->addWidget(send_);

  busyBox_ = new RoundedPanel(QColor(255, 255, 255, 235), 12, false, canvasArea_);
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
  ++rebuilds_;
  const bool inspector = controller_.showInspector();
  divider_->setVisible(inspector);
  inspector_->setVisible(inspector);
  const QSizeF bed = bedSize();
  static_cast<BedPlaceholder*>(canvas_)->setBed(bed);
  if (bed != lastBed_ && !controller_.canvasSize().isEmpty()) {
    lastBed_ = bed;
    QTimer::singleShot(0, this, &DesignScreen::fit);
  }
}

bool DesignScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvasArea_ && event->type() == QEvent::Resize) {
    const QSize size = canvasArea_->size();
    if (size != controller_.canvasSize()) {
      const bool first = controller_.canvasSize().isEmpty();
      controller_.setCanvasSize(size);
      lastBed_ = bedSize();
      placeOverlays();
      if (!first) QTimer::singleShot(0, this, &DesignScreen::refresh);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DesignScreen::placeOverlays() {
  canvas_->setGeometry(canvasArea_->rect());
  const QSize bar = floatingBar_->sizeHint();
  floatingBar_->setGeometry(canvasArea_->width() - kBarInset - bar.width(), kBarInset, bar.width(), bar.height());
  const QSize box = busyBox_->sizeHint();
  busyBox_->setGeometry((canvasArea_->width() - box.width()) / 2, (canvasArea_->height() - box.height()) / 2,
                        box.width(), box.height());
  floatingBar_->raise();
  busyBox_->raise();
}

void DesignScreen::fit() {
  lastBed_ = bedSize();
  placeOverlays();
  canvas_->update();
  refresh();
}

void DesignScreen::setBusy(bool busy) {
  busy_ = busy;
  busyBox_->setVisible(busy);
  if (busy)
    send_->setOnPressed({});
  else
    send_->setOnPressed([this] { prepareBurn(false); });
  placeOverlays();
}

void DesignScreen::setKeepProportions(bool keep) {
  keepProportions_ = keep;
  refresh();
}

void DesignScreen::prepareBurn(bool) {
  if (busy_) return;
  problem("Preparing a burn isn't part of this copy of Orva yet.");
}

QList<QAction*> DesignScreen::addMenu() { return {}; }
QList<QAction*> DesignScreen::moreMenu() { return {}; }

QMessageBox* DesignScreen::message(const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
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
  if (!focusedOnce_) {
    focusedOnce_ = true;
    setFocus(Qt::OtherFocusReason);  // the shortcuts work before the first click
  }
}

void DesignScreen::keyPressEvent(QKeyEvent* event) {
  // Keys reach this screen only when the focused child (a text box, say) did
  // not take them, so a text field keeps Delete, Backspace and its editing keys.
  const auto shortcut = designShortcutFor(event->key(), event->modifiers());
  if (!shortcut) return QWidget::keyPressEvent(event);
  event->accept();
  AppState& state = AppScope::read(this);
  try {
    switch (*shortcut) {
      case DesignShortcut::undo: (void)state.run("undo"); break;
      case DesignShortcut::redo: (void)state.run("redo"); break;
      case DesignShortcut::selectAll: (void)state.run("selectAll"); break;
      case DesignShortcut::duplicate: (void)state.run("duplicate"); break;
      case DesignShortcut::remove: (void)state.run("delete"); break;
      case DesignShortcut::prepareBurn: prepareBurn(false); break;
      case DesignShortcut::fit: fit(); break;
    }
  } catch (const std::exception& e) {
    qWarning("A shortcut's command failed: %s", e.what());  // never out of a slot
  }
}
