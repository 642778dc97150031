#include "laser/picker_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include "elided_text.h"
#include "laser_controls.h"
#include "theme.h"

PickerRow::PickerRow(const QString& label, Choices choices, std::function<void(const QVariant&)> onChange,
                     QWidget* parent)
    : Tappable(parent), choices_(std::move(choices)), onChange_(std::move(onChange)) {
  setOnTap([this] { open(); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* name = laserText(label, 17, QFont::Normal, Qt::black, this);
  name->setWordWrap(false);
  row->addWidget(name);
  // A long value (a serial-port path) is cut to the row, never widens it.
  valueLabel_ = new ElidedText({}, Qt::AlignRight, orvaFont(17), OrvaColour::secondaryText, this);
  row->addWidget(valueLabel_, 1);
  chevron_ = new LaserIcon(LaserGlyph::chevronUpDown, 14, OrvaColour::secondaryText, this);
  row->addWidget(chevron_);
  setToolTip(label);
  setCursor(Qt::PointingHandCursor);
  refresh();
}

void PickerRow::setValue(const QVariant& value) {
  value_ = value;
  refresh();
}

QString PickerRow::valueText() const {
  for (const auto& [value, text] : choices_)
    if (value == value_) return text;
  return {};
}

QString PickerRow::shownValueText() const { return valueLabel_->shownText(); }

void PickerRow::setEnabledRow(bool enabled) {
  enabled_ = enabled;
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  refresh();
}

void PickerRow::setChoices(Choices choices) {
  choices_ = std::move(choices);
  refresh();
}

void PickerRow::refresh() {
  valueLabel_->setText(valueText());
  chevron_->setColour(enabled_ ? OrvaColour::secondaryText : OrvaColour::disabledText);
}

void PickerRow::choose(const QVariant& value) {
  if (enabled_ && onChange_) onChange_(value);
}

QMenu* PickerRow::open() {
  if (!enabled_) return nullptr;
  // Owned by the window: the screen may be rebuilt while the menu is open.
  auto* menu = new QMenu(window());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet("QMenu::item{min-height:36px;padding:0 16px 0 28px;}");
  for (const auto& [value, text] : choices_) {
    // Port names come from USB devices and may hold an "&", which a menu
    // would take for a shortcut mark and hide.
    QAction* a = menu->addAction(asActionText(text));
    a->setCheckable(true);
    a->setChecked(value == value_);
    QObject::connect(a, &QAction::triggered, menu, [self = QPointer<PickerRow>(this), v = value] {
      if (self) self->choose(v);
    });
  }
  // Under the value's first character: the label itself spans the row.
  const int shown = valueLabel_->fontMetrics().horizontalAdvance(valueLabel_->shownText());
  const QPoint under = valueLabel_->mapToGlobal(QPoint(valueLabel_->width() - shown, valueLabel_->height()));
  menu->popup(under);
  return menu;
}
