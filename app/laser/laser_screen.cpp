/*
 * Places a scrolling card column on the left and a side widget on the right by computed geometry,
 * with no layout between the two. Resizes and layout requests from the cards' container both lead
 * to one placement routine, which sets both geometries together. The small widgets further down
 * wrap labels or paint themselves from stored state.
 */
#include "laser/laser_screen.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "laser_controls.h"
#include "theme.h"

QFont monospacedFont(int size, QFont::Weight weight) {
  QFont f;
  f.setFamilies({"Menlo", "SF Mono", "Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New", "monospace"});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(size);
  f.setWeight(weight);
  return f;
}

LaserScreen::LaserScreen(const QString& title, std::vector<QWidget*> cards, QWidget* side, QWidget* parent)
    : QWidget(parent), side_(side) {
  setTitle(title);
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName("cardColumn");
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setWidgetResizable(true);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(16, 16, 0, 16);
  column->setSpacing(16);
  for (QWidget* card : cards) column->addWidget(card);
  // The container grows to fill a taller viewport; the stretch takes the spare height, so the
  // cards stay at the top.
  column->addStretch(1);
  scroller_->setWidget(inner);
  inner->installEventFilter(this);
  // No layout holds the side widget: the screen owns it from here, and place() alone gives it a
  // position.
  side_->setParent(this);
}

void LaserScreen::setTitle(const QString& title) { setAccessibleName(title); }

// The 48 covers three gaps of 16, and the 16 added back is the left margin inside the scroll area.
// A width of 800 gives 376 + 16 = 392; from 928 up the result stays at 456.
int LaserScreen::columnWidth(int available) { return std::clamp((available - 48) / 2, 0, 440) + 16; }

void LaserScreen::resizeEvent(QResizeEvent*) { place(); }

bool LaserScreen::eventFilter(QObject* watched, QEvent* event) {
  // The cards' needs change as they are rebuilt (a job comes with its
  // framing row), not only when the screen is resized.
  if (watched == scroller_->widget() && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}

void LaserScreen::place() {
  // The scroll bar gets a room of its own beside the cards, and the cards
  // never get less than they need: a scroll area does not shrink its content
  // below that, it cuts it (STOP's rounded end, a card's border).
  const int bar = scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
  const int cards = std::max(columnWidth(width()), scroller_->widget()->minimumSizeHint().width());
  // At width 1000 with a 14 pixel bar and cards needing less than 456, w is 470, and the side gets
  // 1000 - 486 - 16 = 498. On a narrow screen the column takes the full width and the side shrinks
  // to zero.
  const int w = std::min(cards + bar, width());
  scroller_->setGeometry(0, 0, w, height());
  const int x = w + 16;
  side_->setGeometry(x, 16, std::max(0, width() - x - 16), std::max(0, height() - 32));
}

AxisReadout::AxisReadout(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(laserText(label, 12, QFont::Normal, OrvaColour::secondaryText, this));
  value_ = new QLabel(this);
  value_->setFont(monospacedFont(22, QFont::DemiBold));
  column->addWidget(value_);
  setValue(std::nullopt);
}

void AxisReadout::setValue(std::optional<double> value) {
  value_->setText(value ? QString::number(*value, 'f', 2) : QString::fromUtf8("—"));
}

QString AxisReadout::valueText() const { return value_->text(); }

StatusDot::StatusDot(QWidget* parent) : QWidget(parent), colour_(OrvaColour::grey) { setFixedSize(12, 12); }

void StatusDot::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour_);
  p.drawEllipse(rect());
}

LaserToolbarButton::LaserToolbarButton(const QString& label, bool destructive, QWidget* parent)
    : Tappable(parent), label_(label), destructive_(destructive) {}

void LaserToolbarButton::setDestructive(bool destructive) {
  if (destructive_ == destructive) return;
  destructive_ = destructive;
  update();
}

QSize LaserToolbarButton::sizeHint() const {
  // The same font as in paintEvent, or the measured width would not fit the drawn label.
  const QFontMetrics m(orvaFont(17));
  return {m.horizontalAdvance(label_) + 36, m.height() + 20};
}

void LaserToolbarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(hasAction() ? 1.0 : 0.4);
  // The bottom inset is one pixel larger to leave room for the shadow: at height 40 the button
  // spans 1 to 38 and its shadow 2 to 39.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 51));
  p.drawRoundedRect(r.translated(0, 1), r.height() / 2, r.height() / 2);
  p.setBrush(Qt::white);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setPen(destructive_ ? OrvaColour::destructive : QColor(Qt::black));
  p.setFont(orvaFont(17));
  p.drawText(r, Qt::AlignCenter, label_);
}
