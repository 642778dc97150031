/*
 * Supplies the card, labels, tappable controls, progress bar, one-second ticker, dialogs and
 * number texts for the laser's screens. A tappable control is enabled by having an action:
 * setOnTap stores it and calls actionChanged, and the painting or palette shows whether one is
 * set. Both dialogs first consult a function shared by the whole program, which, when set, takes
 * the place of the message box.
 */
#include "laser/laser_controls.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "fmt.h"
#include "theme.h"

namespace {
std::function<bool(const QString&, const QString&)> confirmAnswerer;
std::function<void(const QString&)> problemWatcher;
}  // namespace

QString cssColour(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

LaserCard::LaserCard(QWidget* parent) : QFrame(parent) {
  // The style sheet selects by this name, which keeps the card's background and border off the
  // widgets inside it.
  setObjectName("laserCard");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  setBorderColour(std::nullopt);
}

void LaserCard::setBorderColour(std::optional<QColor> colour) {
  border_ = colour;
  setStyleSheet(colour ? QStringLiteral("#laserCard{background:white;border-radius:12px;border:2px solid %1;}")
                             .arg(cssColour(*colour))
                       : QStringLiteral("#laserCard{background:white;border-radius:12px;border:none;}"));
}

QLabel* laserText(const QString& text, int size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(orvaFont(size, weight));
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

// An empty function disables the control: the arrow cursor returns and actionChanged lets the
// subclass show it.
void Tappable::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  actionChanged();
}

// The release must fall inside the widget, so dragging off before letting go cancels the tap.
void Tappable::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

BigButton::BigButton(const QString& label, const QString& icon, const QColor& colour, int height,
                     QFont::Weight weight, QWidget* parent)
    : Tappable(parent), label_(label), icon_(icon), colour_(colour), weight_(weight) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BigButton::setLabel(const QString& label) {
  label_ = label;
  update();
}

void BigButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(hasAction() ? 1.0 : 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(colour_);
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setPen(Qt::white);
  const QFont font = orvaFont(22, weight_);
  const QFont iconFont = orvaFont(24, QFont::Normal);
  const int iconW = QFontMetrics(iconFont).horizontalAdvance(icon_);
  const int textW = QFontMetrics(font).horizontalAdvance(label_);
  // Centres icon, a gap of 10 and label as one group: with a width of 300, an icon of 24 and a
  // text of 120, x is 73 and the label starts at 107.
  const int x = (width() - iconW - 10 - textW) / 2;
  p.setFont(iconFont);
  p.drawText(QRect(x, 0, iconW, height()), Qt::AlignVCenter, icon_);
  p.setFont(font);
  p.drawText(QRect(x + iconW + 10, 0, textW + 2, height()), Qt::AlignVCenter, label_);
}

IconPad::IconPad(const QString& icon, int size, QWidget* parent) : Tappable(parent), icon_(icon), size_(size) {
  setFixedSize(80, 70);
}

void IconPad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(LaserColour::padFill);
  p.drawRoundedRect(QRectF(rect()), 35, 35);
  p.setPen(hasAction() ? LaserColour::accent : LaserColour::disabled);
  p.setFont(orvaFont(size_, QFont::DemiBold));
  p.drawText(rect(), Qt::AlignCenter, icon_);
}

LinkText::LinkText(const QString& text, int size, QWidget* parent) : Tappable(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  // Starts in the disabled colour, as no action is set yet. A plain QLabel ignores mouse events,
  // so a release over the text reaches this widget.
  label_ = laserText(text, size, QFont::Normal, LaserColour::disabled, this);
  label_->setWordWrap(false);
  row->addWidget(label_);
}

void LinkText::actionChanged() {
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, hasAction() ? LaserColour::accent : LaserColour::disabled);
  label_->setPalette(p);
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }

void ProgressBar::setValue(double value) {
  // Finiteness is tested first because std::clamp passes NaN through. Infinity also gives an empty
  // bar, while 1.2 gives a full one.
  value_ = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::lightGrey);
  p.drawRoundedRect(QRectF(rect()), 2, 2);
  p.setBrush(LaserColour::accent);
  p.drawRoundedRect(QRectF(0, 0, width() * value_, height()), 2, 2);
}

EverySecond::EverySecond(QWidget* owner, std::function<void()> tick) : QObject(owner), timer_(new QTimer(this)) {
  timer_->setInterval(1000);
  QObject::connect(timer_, &QTimer::timeout, this, std::move(tick));
  owner->installEventFilter(this);
  // An owner already on screen gets no Show event to start the timer. The first tick comes a
  // second later, not at once.
  if (owner->isVisible()) timer_->start();
}

bool EverySecond::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show) timer_->start();
  if (event->type() == QEvent::Hide) timer_->stop();
  // Only watches: returning true would keep the event from the owner.
  return false;
}

// Stays in force for every later dialog; passing empty functions brings the message boxes back.
void setDialogAnswerers(std::function<bool(const QString&, const QString&)> confirmAnswer,
                        std::function<void(const QString&)> problemShown) {
  confirmAnswerer = std::move(confirmAnswer);
  problemWatcher = std::move(problemShown);
}

bool confirm(QWidget* context, const QString& confirmLabel, const QString& message, const QString& title) {
  if (confirmAnswerer) return confirmAnswerer(title, message);
  QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, context);
  box.addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* yes = box.addButton(confirmLabel, QMessageBox::AcceptRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(QMessageBox::Cancel);
  // Runs an event loop until the box closes, so signals keep arriving and the caller's state may
  // have changed when it returns.
  box.exec();
  return box.clickedButton() == yes;
}

void showProblem(QWidget* context, const std::optional<QString>& message) {
  // A late answer for a screen no longer visible is dropped, and the watcher doesn't hear of it
  // either. The context must be alive or null.
  if (!message || !context || !context->isVisible()) return;
  if (problemWatcher) return problemWatcher(*message);
  QMessageBox box(QMessageBox::NoIcon, "Can't do that", *message, QMessageBox::Ok, context);
  box.exec();
}

QString clock(double seconds) {
  // Rounds before splitting, so 59.6 becomes 60 and shows as 1:00, not 0:60; 3725 shows as
  // 1:02:05. NaN, infinite and negative times count as 0.
  long long s = std::isfinite(seconds) ? std::llround(seconds) : 0;
  if (s < 0) s = 0;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

// Rounds to a tenth: 12.34 becomes 123.4, then 123, then 12.3.
QString mm1(double millimetres) { return QString::fromStdString(fmt(std::round(millimetres * 10) / 10)); }
