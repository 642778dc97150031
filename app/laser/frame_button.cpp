/*
 * Draws two framing buttons and a settings chip as grey pills, and runs one framing at a time
 * through the callback given at construction. Mouse releases on the pills come in through event
 * filters, which lead to tapPart for the two parts and to open for the chip. framing_ is the state
 * they share: empty when idle, true while the outline runs, false while the box runs. refresh
 * turns it, with enabled_ and the stored frame power, into labels, dimming and cursors, so it must
 * follow each change of framing_.
 */
#include "laser/frame_button.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWidgetAction>

#include "app_scope.h"
#include "app_state.h"
#include "laser/job_placement.h"
#include "laser_controls.h"
#include "theme.h"

namespace {
// A grey pill holding a row of widgets.
QWidget* pill(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("framePill");
  // A plain QWidget does not paint a style sheet background unless this attribute is set.
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(
      QStringLiteral("#framePill{background:%1;border-radius:16px;}").arg(cssColour(OrvaColour::neutralFill)));
  return w;
}

// A widget owns its graphics effect and deletes the old one when another is set, so repeated calls
// do not pile up effects, and null brings back full opacity.
void setDimmed(QWidget* w, bool dimmed) {
  if (!dimmed) {
    w->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsOpacityEffect(w);
  effect->setOpacity(0.4);
  w->setGraphicsEffect(effect);
}

QLabel* header(const QString& text) {
  auto* label = laserText(text, 12, QFont::Normal, OrvaColour::secondaryText);
  label->setWordWrap(false);
  label->setContentsMargins(12, 4, 12, 4);
  return label;
}

void addHeader(QMenu* menu, const QString& text) {
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(header(text));
  // Disabled, so the row reads as a heading and can't be chosen.
  action->setEnabled(false);
  menu->addAction(action);
}
}  // namespace

FrameButton::FrameButton(OnFrame onFrame, bool enabled, QWidget* parent)
    : QWidget(parent), onFrame_(std::move(onFrame)), enabled_(enabled) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  outline_ = makePart(true);
  box_ = makePart(false);
  auto* chipLabel = laserText({}, 12, QFont::Normal, OrvaColour::accent);
  chipLabel->setWordWrap(false);
  chipLabel->setObjectName("chipText");
  // Built without a parent because FrameSettingsMenu takes the pill over as its own child.
  auto* chipPill = pill(nullptr);
  auto* chipRow = new QHBoxLayout(chipPill);
  chipRow->setContentsMargins(10, 6, 10, 6);
  chipRow->addWidget(chipLabel);
  chip_ = new FrameSettingsMenu(chipPill, enabled_, this);
  chip_->setObjectName("frameSettingsChip");
  row->addWidget(outline_);
  row->addWidget(box_);
  row->addWidget(chip_);
  row->addStretch(1);
  refresh();
}

QWidget* FrameButton::makePart(bool outline) {
  QWidget* part = pill(this);
  part->setToolTip(outline ? "Trace the outline of the work on the laser"
                           : "Trace the box round the work on the laser");
  auto* row = new QHBoxLayout(part);
  row->setContentsMargins(12, 6, 14, 6);
  row->setSpacing(6);
  row->addWidget(new DashedShapeIcon(outline, 19, OrvaColour::accent, part));
  auto* label = laserText({}, 17, QFont::Normal, OrvaColour::accent, part);
  label->setWordWrap(false);
  label->setObjectName("partLabel");
  row->addWidget(label);
  // The pill is a plain widget with no click signal, so its mouse events are watched from here.
  part->installEventFilter(this);
  return part;
}

// While idle both parts are active; while one runs, only that one is. With framing_ holding true,
// the outline gives true and the box false.
bool FrameButton::partActive(bool outline) const { return enabled_ && (!framing_ || *framing_ == outline); }

QString FrameButton::partLabel(bool outline) const { return part(outline)->findChild<QLabel*>("partLabel")->text(); }

QString FrameButton::chipText() const { return chip_->findChild<QLabel*>("chipText")->text(); }

void FrameButton::refresh() {
  const AppState& app = AppScope::read(this);
  for (bool outline : {true, false}) {
    QWidget* p = part(outline);
    const bool active = partActive(outline);
    // Compared as optionals, so an empty framing_ matches neither part and both show their idle
    // text.
    p->findChild<QLabel*>("partLabel")
        ->setText(framing_ == std::optional<bool>(outline) ? QString::fromUtf8("Framing…")
                                                           : QString(outline ? "Frame outline" : "Frame box"));
    setDimmed(p, !active);
    // !framing_ asks whether the optional is empty, not whether its value is false: a running box
    // holds false and still counts as running, so it gets the arrow.
    p->setCursor(active && !framing_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  chip_->findChild<QLabel*>("chipText")->setText(framePowerChipText(app.framePower()));
  setDimmed(chip_, !enabled_);
}

bool FrameButton::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    // The position is relative to the watched pill, so pressing on it and letting go outside does
    // nothing.
    if (e->button() == Qt::LeftButton && w->rect().contains(e->position().toPoint())) {
      if (watched == outline_) tapPart(true);
      if (watched == box_) tapPart(false);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FrameButton::tapPart(bool outline) {
  if (!enabled_ || framing_) return;  // a tap on the running part does nothing either
  // Set before the callback starts, so that a second tap is turned away by the check above.
  framing_ = outline;
  refresh();
  // The choice is stored after the mark is set: storing may rebuild the card
  // round this control, and the framing goes on without it.
  QPointer<FrameButton> self(this);
  AppScope::read(this).setFrame(outline, std::nullopt, std::nullopt);
  // The pointer and the callback are parameters, not captures: parameters are kept in the
  // coroutine's frame, while captures would go with the temporary lambda at the first suspension.
  [](QPointer<FrameButton> self, OnFrame onFrame) -> QCoro::Task<> {
    try {
      co_await onFrame();
    } catch (...) {
      if (self) {
        self->framing_.reset();
        self->refresh();
      }
      throw;
    }
    // The control may have been destroyed during the wait; the QPointer is then null and there is
    // no state left to reset.
    if (!self) co_return;
    self->framing_.reset();
    self->refresh();
  }(self, onFrame_);
}

FrameSettingsMenu::FrameSettingsMenu(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), child_(child), enabled_(enabled) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  child_->setParent(this);
  row->addWidget(child_);
  setToolTip("Frame power and speed");
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Clicks land on the child, which fills this widget's layout, so they are caught there.
  child_->installEventFilter(this);
}

// Ticks the entries equal to the stored power and speed; a stored value that is not in the list
// leaves its group with no tick. The ticks are a snapshot taken here, so a new menu is built for
// each opening.
QMenu* FrameSettingsMenu::build(AppState& app, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("frameSettingsMenu");
  menu->setToolTip("Frame power and speed");
  addHeader(menu, "Frame with");
  addHeader(menu, "Frame power");
  AppState* state = &app;
  const double power = app.framePower(), speed = app.frameSpeed();
  for (const auto& [value, label] : framePowers()) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setChecked(power == value);
    // The menu is the connection's context, so the lambda goes with it, but the AppState must
    // outlive the menu. Each group passes only its own value and leaves the other choices as
    // nullopt.
    QObject::connect(a, &QAction::triggered, menu,
                     [state, value] { state->setFrame(std::nullopt, value, std::nullopt); });
  }
  menu->addSeparator();
  addHeader(menu, "Frame speed");
  for (const auto& [value, label] : frameSpeeds()) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setChecked(speed == value);
    QObject::connect(a, &QAction::triggered, menu,
                     [state, value] { state->setFrame(std::nullopt, std::nullopt, value); });
  }
  return menu;
}

QMenu* FrameSettingsMenu::open() {
  if (!enabled_) return nullptr;
  // Not parented to this control: the card may be rebuilt while it is open.
  QMenu* menu = build(AppScope::read(this), window());
  // The menu deletes itself once closed, so a caller must not keep the returned pointer beyond
  // that.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup returns at once instead of waiting for a choice. The point is this widget's lower left
  // corner in screen coordinates.
  menu->popup(mapToGlobal(QPoint(0, height())));
  return menu;
}

bool FrameSettingsMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton && child_->rect().contains(e->position().toPoint())) open();
  }
  return QWidget::eventFilter(watched, event);
}
