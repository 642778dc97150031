/*
 * Draws eight spokes whose opacity is shifted round by a looping animation, and sets such a
 * spinner beside a text. Showing and hiding the widget start and stop the animation; each new
 * value merely asks for a repaint, which reads the current step back from it.
 */
#include "laser_spinners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include "laser_card.h"
#include "theme.h"

Spinner::Spinner(std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), colour_(colour.value_or(OrvaColour::grey)), turn_(new QVariantAnimation(this)) {
  setFixedSize(18, 18);
  // Whole numbers from 0 to 8 in 800 ms: a step lasts about 100 ms.
  turn_->setStartValue(0);
  turn_->setEndValue(8);
  turn_->setDuration(800);
  turn_->setLoopCount(-1);
  QObject::connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool Spinner::turning() const { return turn_->state() == QAbstractAnimation::Running; }

void Spinner::showEvent(QShowEvent*) { turn_->start(); }

void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  // The end value 8 is the same position as 0.
  const int lead = turn_->currentValue().toInt() % 8;
  for (int i = 0; i < 8; ++i) {
    QColor c = colour_;
    // The spoke at the lead is the faintest, and opacity rises clockwise to the one just before
    // it. With lead 3, spoke 3 gets 0.25 and spoke 2 the full alpha.
    c.setAlphaF(colour_.alphaF() * (0.25 + 0.75 * ((i - lead + 8) % 8) / 7.0));
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -4.5), QPointF(0, -8));
    p.rotate(45);
  }
}

LabelledSpinner::LabelledSpinner(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addStretch(1);
  row->addWidget(new Spinner(std::nullopt, this));
  label_ = laserText(text, 15, QFont::Normal, OrvaColour::secondaryText, this);
  label_->setWordWrap(false);
  row->addWidget(label_);
  row->addStretch(1);
}

QString LabelledSpinner::text() const { return label_->text(); }
