/*
 * Draws the small controls of a laser screen and opens its questions and notices. BigButton,
 * ProgressBar and DashedShapeIcon keep what their setters receive, ask for a repaint and draw from
 * those fields in paintEvent, while the tappable controls pick their look from hasAction().
 * EverySecond and Spinner run only while their widget is shown. The dialog functions first consult
 * two file-wide hooks and open a window-modal box only when the matching hook is empty. The plain
 * functions turn durations, lengths and counts into values for display.
 */
#include "laser_controls.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QCoro/QCoroSignal>

#include <memory>

#include "fmt.h"
#include "theme.h"

namespace {
// Both stay empty until setDialogAnswerers() fills them, and while one is empty its dialogs open
// real boxes.
std::function<bool(const QString&, const QString&)> confirmAnswerer;
std::function<void(const QString&)> problemWatcher;
}  // namespace

QString cssColour(const QColor& c) {
  // Alpha goes out as a fraction from 0 to 1, unlike the three channels before it, which run from
  // 0 to 255.
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

LaserCard::LaserCard(QWidget* parent) : QFrame(parent) {
  setObjectName("laserCard");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  setBorderColour(std::nullopt);
}

void LaserCard::setBorderColour(std::optional<QColor> colour) {
  border_ = colour;
  // Selecting by object name limits the style to the card, so labels inside it don't get a border
  // of their own.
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

BigButton::BigButton(const QString& label, LaserGlyph icon, const QColor& colour, int height, QFont::Weight weight,
                     QWidget* parent)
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
  const QFont font = orvaFont(22, weight_);
  const double iconSize = 22 * 1.1;
  const int textW = QFontMetrics(font).horizontalAdvance(label_);
  // Centres icon, gap and text as one group: with a width of 300 and text 90 wide, x is (300 -
  // 24.2 - 10 - 90) / 2 = 87.9.
  const double x = (width() - iconSize - 10 - textW) / 2;
  p.save();
  p.translate(x, (height() - iconSize) / 2);
  LaserIcon::paint(p, icon_, iconSize, Qt::white);
  p.restore();
  p.setPen(Qt::white);
  p.setFont(font);
  p.drawText(QRectF(x + iconSize + 10, 0, textW + 2, height()), Qt::AlignVCenter, label_);
}

IconPad::IconPad(const QString& icon, int size, QWidget* parent) : Tappable(parent), icon_(icon), size_(size) {
  // The corner radius of 35 in paintEvent is half this height, so the two have to change together.
  setFixedSize(80, 70);
}

void IconPad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::neutralFill);
  p.drawRoundedRect(QRectF(rect()), 35, 35);
  p.setPen(hasAction() ? OrvaColour::accent : OrvaColour::disabledText);
  p.setFont(orvaFont(size_, QFont::DemiBold));
  p.drawText(rect(), Qt::AlignCenter, icon_);
}

LinkText::LinkText(const QString& text, int size, QWidget* parent) : Tappable(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  // Begins in the disabled colour; actionChanged() picks the colour again from hasAction().
  label_ = laserText(text, size, QFont::Normal, OrvaColour::disabledText, this);
  label_->setWordWrap(false);
  row->addWidget(label_);
}

void LinkText::setText(const QString& text) { label_->setText(text); }

void LinkText::actionChanged() {
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, hasAction() ? OrvaColour::accent : OrvaColour::disabledText);
  label_->setPalette(p);
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }

void ProgressBar::setValue(double value) {
  // NaN and infinity both give an empty bar; clamp alone would let NaN through and turn infinity
  // into a full bar.
  value_ = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::lightGrey);
  p.drawRoundedRect(QRectF(rect()), 2, 2);
  p.setBrush(OrvaColour::accent);
  p.drawRoundedRect(QRectF(0, 0, width() * value_, height()), 2, 2);
}

// Being the owner's child, the ticker is destroyed with it, and the event filter learns of showing
// and hiding without a subclass. The first tick comes a full second after the start, so a screen
// has to fill in its initial value itself.
EverySecond::EverySecond(QWidget* owner, std::function<void()> tick) : QObject(owner), timer_(new QTimer(this)) {
  timer_->setInterval(1000);
  QObject::connect(timer_, &QTimer::timeout, this, std::move(tick));
  owner->installEventFilter(this);
  // An owner already on screen may send no further Show event, so the timer has to start here.
  if (owner->isVisible()) timer_->start();
}

bool EverySecond::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show) timer_->start();
  if (event->type() == QEvent::Hide) timer_->stop();
  // False passes the event on, so the owner still handles its own showing and hiding.
  return false;
}

// Replaces both hooks together; empty functions bring the real boxes back.
void setDialogAnswerers(std::function<bool(const QString&, const QString&)> confirmAnswer,
                        std::function<void(const QString&)> problemShown) {
  confirmAnswerer = std::move(confirmAnswer);
  problemWatcher = std::move(problemShown);
}

namespace {
// Makes a box without buttons, which the caller adds before calling open(). Its parent is the
// context's window, so it can outlive the screen that asked. It deletes itself on close, so nobody
// may hold a bare pointer to it past that.
QMessageBox* openBox(QWidget* context, const QString& title, const QString& message) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, context->window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  return box;
}
}  // namespace

// With a box open this returns before the user has answered, but with the hook set onYes runs
// before the return, so callers can't count on either order. onYes has to hold a callable.
void confirm(QWidget* context, const QString& confirmLabel, const QString& message, const QString& title,
             std::function<void()> onYes) {
  if (!context) return;
  if (confirmAnswerer) {
    if (confirmAnswerer(title, message)) onYes();
    return;
  }
  QMessageBox* box = openBox(context, title, message);
  QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* yes = box->addButton(confirmLabel, QMessageBox::AcceptRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(cancel);
  // Tied to the context: a screen gone by the time of the answer hears nothing.
  QObject::connect(yes, &QAbstractButton::clicked, context, std::move(onYes));
  box->open();
}

QCoro::Task<bool> confirmed(QWidget* context, const QString& confirmLabel, const QString& message,
                            const QString& title) {
  if (!context) co_return false;
  if (confirmAnswerer) co_return confirmAnswerer(title, message);
  QPointer<QMessageBox> box = openBox(context, title, message);
  QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* yes = box->addButton(confirmLabel, QMessageBox::AcceptRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(cancel);
  auto answer = std::make_shared<bool>(false);
  QObject::connect(yes, &QAbstractButton::clicked, box, [answer] { *answer = true; });
  box->open();
  // Named before the await: GCC 12 destroys temporaries of a co_await
  // expression twice.
  auto finished = qCoro(box.data(), &QMessageBox::finished);
  co_await finished;
  co_return *answer;
}

void showProblem(QWidget* context, const std::optional<QString>& message) {
  // These checks come before the hook, so a watcher too hears nothing when the screen is hidden or
  // there is no message.
  if (!message || !context || !context->isVisible()) return;
  if (problemWatcher) return problemWatcher(*message);
  QMessageBox* box = openBox(context, "Can't do that", *message);
  box->addButton(QMessageBox::Ok);
  box->open();
}

// Rounds to whole seconds before splitting, so 59.6 gives 1:00 and not 0:60. 3725 takes the hour
// form, 1:02:05, from 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5. Negative and non-finite
// values give 0:00.
QString clock(double seconds) {
  long long s = std::isfinite(seconds) ? std::llround(seconds) : 0;
  if (s < 0) s = 0;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

// Rounds to tenths before formatting: 12.34 becomes 123.4, then 123, then 12.3.
QString mm1(double millimetres) { return QString::fromStdString(fmt(std::round(millimetres * 10) / 10)); }

// Truncates, so 999 of 1000 is 99, and 100 appears only once done reaches total. The first test
// keeps a zero total out of the division and reads an empty job as 0.
int wholePercent(long long done, long long total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(done * 100 / total);
}

// The proportions follow the text size: at 20 the gap is 9, the icon 23 and its drop 2.
IconLabel::IconLabel(const QString& text, LaserGlyph icon, const QColor& colour, int size, QFont::Weight weight,
                     QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(std::lround(0.45 * size)));
  icon_ = new LaserIcon(icon, 1.15 * size, colour, this);
  // Set a tenth of the size below the text's top.
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, static_cast<int>(std::lround(0.1 * size)), 0, 0);
  iconColumn->addWidget(icon_);
  // Takes up the spare height, so the icon stays beside the first line when the text wraps.
  iconColumn->addStretch(1);
  row->addLayout(iconColumn);
  label_ = laserText(text, size, weight, colour, this);
  // A wrapping label takes the free width; its text stays left-aligned.
  row->addWidget(label_, 1, Qt::AlignTop);
}

QString IconLabel::text() const { return label_->text(); }

// Takes eight steps of 100 ms each and loops without end. The end value 8 is the same position as
// 0 once paintEvent takes it modulo 8, so the loop joins up without a jump.
Spinner::Spinner(std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), colour_(colour.value_or(OrvaColour::grey)), turn_(new QVariantAnimation(this)) {
  setFixedSize(18, 18);
  turn_->setStartValue(0);
  turn_->setEndValue(8);
  turn_->setDuration(800);
  turn_->setLoopCount(-1);
  QObject::connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool Spinner::turning() const { return turn_->state() == QAbstractAnimation::Running; }

// Tied to visibility, so a hidden spinner causes no repaints.
void Spinner::showEvent(QShowEvent*) { turn_->start(); }

void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  const int lead = turn_->currentValue().toInt() % 8;
  for (int i = 0; i < 8; ++i) {
    QColor c = colour_;
    // Opacity climbs clockwise from a quarter at spoke `lead` to full at the spoke just before it.
    // With lead 3, spoke 3 gets 0 / 7, spoke 4 gets 1 / 7 and spoke 2 gets 7 / 7. Adding 8 keeps
    // the remainder from going negative.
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
  // Matched by another stretch at the end, which keeps spinner and text centred as a pair.
  row->addStretch(1);
  row->addWidget(new Spinner(std::nullopt, this));
  label_ = laserText(text, 15, QFont::Normal, OrvaColour::secondaryText, this);
  label_->setWordWrap(false);
  row->addWidget(label_);
  row->addStretch(1);
}

QString LabelledSpinner::text() const { return label_->text(); }

DashedShapeIcon::DashedShapeIcon(bool outline, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), outline_(outline), size_(size), colour_(colour) {
  // Needs outline_ and size_ already set by the initialisers, since sizeHint() reads them.
  setFixedSize(sizeHint());
}

// Rounds up so that no fraction of the drawing is cut off: a box of size 22 is 27.5 wide and gets
// 28.
QSize DashedShapeIcon::sizeHint() const {
  return {static_cast<int>(std::ceil(outline_ ? size_ : 1.25 * size_)), static_cast<int>(std::ceil(size_))};
}

void DashedShapeIcon::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

// Splits a perimeter into 11 dashes and equal gaps, each 1/22 of it, starting a quarter dash in.
// For 88 the dash is 4 and the start 1, giving 1 to 5, 9 to 13 and so on up to 81 to 85; the next
// start, 89, is past the end. The negated test turns NaN away as well.
std::vector<std::pair<double, double>> DashedShapeIcon::boxDashes(double length) {
  std::vector<std::pair<double, double>> out;
  if (!(length > 0)) return out;
  const double dash = length / 22;
  for (double at = length / 88; at < length; at += 2 * dash) out.emplace_back(at, std::min(at + dash, length));
  return out;
}

void DashedShapeIcon::paint(QPainter& p, bool outline, QSizeF box, const QColor& colour) {
  const double w = box.width(), h = box.height();
  const double a = 0.12 * h;
  // The painter belongs to the caller, so its pen, brush and hints are put back at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 0.085 * h, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  if (outline) {
    const double d = std::min(w, h) - 2 * a;
    // drawArc counts in sixteenths of a degree and takes negative angles clockwise: the starts lie
    // 480 units apart and each sweep is 228, or 14.25 degrees.
    const QRectF circle((w - d) / 2, (h - d) / 2, d, d);
    // Twelve arcs from the positive x axis, each 0.475 of its 30-degree step.
    for (int i = 0; i < 12; ++i) p.drawArc(circle, -i * 30 * 16, static_cast<int>(std::lround(-0.475 * 30 * 16)));
  } else {
    QPainterPath path;
    // In a box of 125 × 100 this runs from (12, 20) to (113, 80) with a corner radius of 8.
    path.addRoundedRect(QRectF(QPointF(a, 0.2 * h), QPointF(w - a, 0.8 * h)), 0.08 * h, 0.08 * h);
    const double length = path.length();
    for (auto [from, to] : boxDashes(length)) {
      QPainterPath dash;
      // Nine points let a dash bend round a corner, where a single line would cut across it.
      const int steps = 8;
      for (int k = 0; k <= steps; ++k) {
        const QPointF at = path.pointAtPercent(path.percentAtLength(from + (to - from) * k / steps));
        if (k == 0) dash.moveTo(at);
        else dash.lineTo(at);
      }
      p.drawPath(dash);
    }
  }
  p.restore();
}

void DashedShapeIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double h = size_;
  // Passes the exact size, not the widget's rounded-up one, so the proportions hold.
  paint(p, outline_, QSizeF(outline_ ? h : 1.25 * h, h), colour_);
}
