/*
 * Lays out the state row above the X and Y readouts and passes new values straight to those
 * widgets. The card keeps no copy of them: the getters read back from the label, the dot and the
 * warning.
 */
#include "laser/status_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "laser/laser_screen.h"

StatusCard::StatusCard(const QString& silence, QWidget* parent) : LaserCard(parent) {
  auto* top = new QHBoxLayout;
  dot_ = new StatusDot(this);
  state_ = laserText({}, 17, QFont::DemiBold, Qt::black, this);
  silence_ = new IconLabel(silence, LaserGlyph::wifiAlert, OrvaColour::orange, 12, QFont::DemiBold, this);
  top->addWidget(dot_);
  top->addWidget(state_, 1);
  top->addWidget(silence_);
  column()->addLayout(top);
  auto* axes = new QHBoxLayout;
  x_ = new AxisReadout("X", this);
  y_ = new AxisReadout("Y", this);
  axes->addWidget(x_);
  axes->addWidget(y_);
  axes->addStretch(1);
  column()->addLayout(axes);
}

void StatusCard::setState(const QString& words, const QColor& colour) {
  state_->setText(words);
  dot_->setColour(colour);
}

void StatusCard::setSilent(bool silent) { silence_->setVisible(silent); }

void StatusCard::setPosition(std::optional<double> x, std::optional<double> y) {
  x_->setValue(x);
  y_->setValue(y);
}

QString StatusCard::stateText() const { return state_->text(); }
QColor StatusCard::stateColour() const { return dot_->colour(); }
// Asks for the warning's own setting, so the answer holds even while the card is off screen.
bool StatusCard::silenceShown() const { return !silence_->isHidden(); }
