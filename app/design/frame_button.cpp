/*
 * Shows two pills that start a framing run through a callback, and a chip whose menu stores the
 * framing power and speed. A tap goes through tapPart to run, which stores the chosen shape in
 * AppState, marks the control as framing, awaits the callback and returns to idle. The callback
 * gets no arguments, so the shape has to be stored before it is called. Labels, dimming and tap
 * handling derive from enabled_ and framing_, so refresh has to follow a change of either.
 */
#include "design/frame_button.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "dashed_icon.h"
#include "theme.h"

namespace {
constexpr int kMarkSize = 19;
constexpr double kDimmed = 0.4;
const QColor kPartFill{0x78, 0x78, 0x80, 0x1F};  // 12 %

struct Choice {
  double value;
  const char* label;
};
constexpr Choice kPowers[] = {{0, "Laser off"}, {1, "1 %"}, {2, "2 %"}, {5, "5 %"}};
constexpr Choice kSpeeds[] = {{1500, "1500 mm/min"}, {3000, "3000 mm/min"}, {6000, "6000 mm/min"}};

// Dims through an opacity effect that the widget owns. Later calls reuse it, because setting a new
// effect would delete the old one at each refresh.
void dim(QWidget* w, bool dimmed) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(dimmed ? kDimmed : 1.0);
}

// A grey pill holding the dashed mark and the label; a click runs `onTap`.
class FramePart : public QWidget {
 public:
  // The label is handed back through the reference, so the owner can change its text later while
  // the layout keeps it as a child of this pill.
  FramePart(bool oval, QLabel*& label, std::function<void()> onTap, QWidget* parent = nullptr)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 16, 8);
    row->setSpacing(6);
    row->addWidget(new DashedIcon(oval, kMarkSize, OrvaColour::accent));
    label = new QLabel;
    label->setFont(orvaFont(17));
    label->setStyleSheet(QString("color: %1;").arg(OrvaColour::accent.name()));
    row->addWidget(label);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kPartFill);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the rect test lets the user slide off to cancel.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

QWidgetAction* header(QMenu& menu, const QString& text) {
  auto* action = new QWidgetAction(&menu);
  auto* label = new QLabel(text);
  label->setContentsMargins(12, 4, 12, 4);
  label->setFont(orvaFont(12));
  label->setStyleSheet(QString("color: %1;").arg(OrvaColour::secondaryText.name(QColor::HexArgb)));
  action->setDefaultWidget(label);
  action->setText(text);
  action->setEnabled(false);
  menu.addAction(action);
  return action;
}
}  // namespace

// ---- Settings menu -----------------------------------------------------------

FrameSettingsMenu::FrameSettingsMenu(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), child_(child), enabled_(enabled) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child_);
  child_->setToolTip("Frame power and speed");
  // A button reports its own clicks, those from the keyboard included. Another widget has no such
  // signal, so its mouse releases are watched instead.
  if (auto* button = qobject_cast<QPushButton*>(child_))
    connect(button, &QPushButton::clicked, this, &FrameSettingsMenu::open);
  else
    child_->installEventFilter(this);
}

void FrameSettingsMenu::setMenuEnabled(bool enabled) { enabled_ = enabled; }

bool FrameSettingsMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && event->type() == QEvent::MouseButtonRelease) open();
  return QWidget::eventFilter(watched, event);
}

std::unique_ptr<QMenu> FrameSettingsMenu::buildMenu() {
  AppState& state = AppScope::read(this);
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName("frameSettingsMenu");
  menu->setToolTip("Frame power and speed");
  QPointer<FrameSettingsMenu> self(this);
  header(*menu, "Frame with");
  header(*menu, "Frame power");
  // The marks compare the stored numbers as reals: a stored 5 is the 5 % row.
  const double power = state.framePower(), speed = state.frameSpeed();
  for (const Choice& c : kPowers) {
    QAction* a = menu->addAction(c.label);
    a->setCheckable(true);
    // A stored power that is not in the list, such as 3, leaves this group without a check mark.
    a->setChecked(power == c.value);
    // The nullopt arguments stand for the shape and the speed, which this choice does not set.
    connect(a, &QAction::triggered, this, [self, v = c.value] {
      if (self) AppScope::read(self).setFrame(std::nullopt, v, std::nullopt);
    });
  }
  menu->addSeparator();
  header(*menu, "Frame speed");
  for (const Choice& c : kSpeeds) {
    QAction* a = menu->addAction(c.label);
    a->setCheckable(true);
    a->setChecked(speed == c.value);
    connect(a, &QAction::triggered, this, [self, v = c.value] {
      if (self) AppScope::read(self).setFrame(std::nullopt, std::nullopt, v);
    });
  }
  return menu;
}

void FrameSettingsMenu::open() {
  if (!enabled_) return;
  auto menu = buildMenu();
  // exec blocks in its own event loop until the menu closes, so the local unique_ptr keeps the
  // menu alive while a chosen action runs.
  menu->exec(child_->mapToGlobal(QPoint(0, child_->height() + 4)));
}

// ---- Frame control -------------------------------------------------------------

QString FrameButton::chipText(double power) {
  // Zero is tested before the fraction is cut off: 2.7 reads "2 %", and only an exact 0 reads
  // "Laser off".
  if (power == 0) return "Laser off";
  return QString::number(static_cast<long long>(std::trunc(power))) + " %";
}

FrameButton::FrameButton(OnFrame onFrame, bool enabled, QWidget* parent)
    : QWidget(parent), onFrame_(std::move(onFrame)), enabled_(enabled) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  outline_ = new FramePart(true, outlineLabel_, [this] { tapPart(true); });
  outline_->setObjectName("frameOutline");
  outline_->setToolTip("Trace the outline of the work on the laser");
  box_ = new FramePart(false, boxLabel_, [this] { tapPart(false); });
  box_->setObjectName("frameBox");
  box_->setToolTip("Trace the box round the work on the laser");
  chip_ = new QPushButton;
  chip_->setObjectName("framePowerChip");
  chip_->setCursor(Qt::PointingHandCursor);
  chip_->setFont(orvaFont(12));
  chip_->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                               "padding: 4px 10px; }")
                           .arg(OrvaColour::accent.name(), kPartFill.name(QColor::HexArgb)));
  settings_ = new FrameSettingsMenu(chip_, enabled_);
  row->addWidget(outline_);
  row->addWidget(box_);
  row->addWidget(settings_);
  AppScope::of(this);  // the chip follows the stored power
  refresh();
}

void FrameButton::setEnabledFraming(bool enabled) {
  enabled_ = enabled;
  // The menu holder keeps its own copy of the flag, so both have to be set together.
  settings_->setMenuEnabled(enabled);
  refresh();
}

// While idle, both parts are active if the control is enabled. During an outline run framing_
// holds true, so partActive(true) holds and partActive(false) does not: the running pill stays
// bright and the other dims.
bool FrameButton::partActive(bool outline) const { return enabled_ && (!framing_ || *framing_ == outline); }

QString FrameButton::partLabel(bool outline) const {
  return (outline ? outlineLabel_ : boxLabel_)->text();
}

void FrameButton::refresh() {
  for (bool outline : {true, false}) {
    QLabel* label = outline ? outlineLabel_ : boxLabel_;
    // An empty framing_ equals neither true nor false, so both pills show their plain names while
    // idle.
    label->setText(framing_ == outline ? QString("Framing…") : outline ? QString("Frame outline") : QString("Frame box"));
    dim(outline ? outline_ : box_, !partActive(outline));
  }
  chip_->setText(chipText(AppScope::read(this).framePower()));
  dim(chip_, !enabled_);
}

void FrameButton::tapPart(bool outline) {
  if (!partActive(outline) || framing_) return;  // the running part's tap does nothing
  run(outline);
}

// A QCoro task starts at once, so tapPart can drop the returned one: the body runs up to its first
// suspension inside that call.
QCoro::Task<> FrameButton::run(bool outline) {
  QPointer<FrameButton> self(this);
  AppScope::read(this).setFrame(outline, std::nullopt, std::nullopt);
  if (!self) co_return;  // the stored choice rebuilt the page without us
  framing_ = outline;
  refresh();
  try {
    if (onFrame_) co_await onFrame_();
  } catch (const std::exception& e) {
    // The callbacks report their own problems; one that still raises only
    // must not leave the control marked busy.
    qWarning("Framing failed: %s", e.what());
  }
  // The widget may have been deleted while the callback was suspended, so no member is touched
  // before this check.
  if (!self) co_return;
  framing_.reset();
  refresh();
}
