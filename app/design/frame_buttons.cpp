/*
 * Lays out two framing buttons and a power chip, starts a framing run and offers a menu that
 * stores a power or a speed. A press goes to frame, which sets framing_, stores the chosen shape
 * and starts runFrame; that coroutine awaits frameDesign and then calls back to clear framing_.
 * One flag covers both buttons, so neither can start a second run while one is going. A message
 * returned by frameDesign opens a dialog, while an exception is only logged.
 */
#include "design/frame_buttons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

#include <QCoro/QCoroTask>

#include "app_scope.h"
#include "app_state.h"
#include "dashed_icon.h"
#include "design/frame_design.h"
#include "fmt.h"
#include "laser/laser_scope.h"
#include "message_box.h"
#include "pill_button.h"
#include "theme.h"

namespace {
constexpr int kMarkSize = 19;
constexpr double kPowers[] = {0, 1, 2, 5};
constexpr double kSpeeds[] = {1500, 3000, 6000};
// Powers and speeds share one data slot in the menu, and the value alone tells them apart. The
// largest power is 5 and the smallest speed 1500, so a new entry must stay on its own side of 100.
constexpr double kSpeedFrom = 100;  // a chosen value this big is a speed
const char* const kOutline = "Frame outline";
const char* const kBox = "Frame box";

QCoro::Task<> runFrame(QPointer<FrameButtons> row, bool outline, std::function<void(bool)> setFraming) {
  AppState& state = AppScope::read(row);
  LaserController& laser = LaserScope::laser(row);
  std::optional<std::string> message;
  try {
    message = co_await frameDesign(state, laser, outline);
  } catch (const std::exception& e) {
    if (row) setFraming(false);
    qWarning("Framing failed: %s", e.what());
    co_return;
  }
  // The row may have been deleted during the wait; then there is no button to reset and no parent
  // for the dialog.
  if (!row) co_return;
  setFraming(false);  // ready again before the alert shows
  if (message) {
    QMessageBox* box = messageBox(row, "Can't frame", QString::fromStdString(*message), QMessageBox::Ok);
    box->setObjectName("cantFrameDialog");
    // open() returns at once, so the coroutine ends while the dialog is still showing.
    box->open();
  }
}
}  // namespace

QString FrameButtons::powerText(double power) {
  if (power == 0) return "Laser off";
  return QString::fromStdString(withUnit(fmt(power), "%"));
}

FrameButtons::FrameButtons(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  outline_ = new PillButton(kOutline, {},
                            PillButton::Options{{}, new DashedIcon(true, kMarkSize, OrvaColour::accent), false, false});
  outline_->setObjectName("frameOutline");
  outline_->setAccessibleName(kOutline);
  outline_->setToolTip("Trace the outline of the work on the laser");
  box_ = new PillButton(kBox, {},
                        PillButton::Options{{}, new DashedIcon(false, kMarkSize, OrvaColour::accent), false, false});
  box_->setObjectName("frameBox");
  box_->setAccessibleName(kBox);
  box_->setToolTip("Trace the box round the work on the laser");
  chip_ = new QPushButton;
  chip_->setObjectName("frameChip");
  chip_->setToolTip("Frame with");
  chip_->setCursor(Qt::PointingHandCursor);
  chip_->setFont(orvaFont(13));
  chip_->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                               "padding: 4px 10px; }")
                           .arg(OrvaColour::accent.name(), OrvaColour::neutralFill.name(QColor::HexArgb)));
  connect(chip_, &QPushButton::clicked, this, &FrameButtons::showMenu);
  row->addWidget(outline_);
  row->addWidget(box_);
  row->addWidget(chip_);
  AppScope::of(this);
  refresh();
}

void FrameButtons::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  outline_->setText(compact ? QString() : kOutline);
  box_->setText(compact ? QString() : kBox);
  outline_->updateGeometry();
  box_->updateGeometry();
  layout()->invalidate();
  updateGeometry();  // the bar asks for its size again at once
}

void FrameButtons::refresh() {
  AppState& state = AppScope::read(this);
  chip_->setText(powerText(state.framePower()));
  if (framing_) {
    // An empty handler takes the press away during a run and the idle branch puts it back, so
    // refresh must follow each change of framing_.
    outline_->setOnPressed({});
    box_->setOnPressed({});
  } else {
    outline_->setOnPressed([this] { frame(true); });
    box_->setOnPressed([this] { frame(false); });
  }
}

void FrameButtons::frame(bool outline) {
  if (framing_) return;
  // This has to come before the run starts, because frameDesign reads the design that the field
  // may still change.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();  // a field commits first
  framing_ = true;
  refresh();
  AppState& state = AppScope::read(this);
  state.setFrame(outline, std::nullopt, std::nullopt);
  QPointer<FrameButtons> self(this);
  // The returned task is dropped because the coroutine has already started. The callback holds its
  // own guarded pointer, so a run can end after the row is gone.
  runFrame(self, outline, [self](bool on) {
    if (!self) return;
    self->framing_ = on;
    self->refresh();
  });
}

void FrameButtons::showMenu() {
  AppState& state = AppScope::read(this);
  QMenu menu(this);
  menu.setObjectName("frameMenu");
  menu.setToolTip("Frame with");
  auto* header = new QWidgetAction(&menu);
  auto* title = new QLabel("Frame with");
  title->setContentsMargins(12, 6, 12, 6);
  title->setFont(orvaFont(12));
  title->setStyleSheet(QString("color: %1;").arg(OrvaColour::secondaryText.name(QColor::HexArgb)));
  header->setDefaultWidget(title);
  header->setEnabled(false);
  menu.addAction(header);
  auto add = [&](const QString& text, double value, bool chosen) {
    QAction* a = menu.addAction(text);
    a->setCheckable(true);
    a->setChecked(chosen);
    a->setData(value);
  };
  // The check mark needs an exact match: a stored power of 3 leaves all four rows unchecked.
  for (double p : kPowers) add(powerText(p), p, state.framePower() == p);
  menu.addSeparator();
  for (double s : kSpeeds) add(QString("%1 mm/min").arg(static_cast<long long>(s)), s, state.frameSpeed() == s);
  QAction* chosen = menu.exec(chip_->mapToGlobal(QPoint(0, chip_->height() + 4)));
  // Dismissing the menu returns null, and nothing is stored.
  if (!chosen || !chosen->data().isValid()) return;
  const double value = chosen->data().toDouble();
  // A choice of 3000 goes in as the speed and a choice of 5 as the power; the other arguments stay
  // nullopt.
  if (value >= kSpeedFrom) state.setFrame(std::nullopt, std::nullopt, value);
  else state.setFrame(std::nullopt, value, std::nullopt);
}
