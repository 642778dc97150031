/*
 * Draws a pill with an optional widget, an icon and a label, centred as one group. Whether an
 * action is set decides both if the button is enabled and if the dimming effect is on. A change of
 * the primary flag fades the fill colour, while the ink changes at once. Size hint, child layout
 * and painting add up the same measures and must be changed together.
 */
#include "pill_button.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

#include "theme.h"

namespace {
struct Metrics {
  int padX, padY, labelPx, iconPx, gap;
};
constexpr Metrics kNormal{18, 10, 17, 19, 8};
constexpr Metrics kCompact{14, 6, 15, 15, 6};
constexpr int kFadeMs = 200;
constexpr qreal kDisabledOpacity = 0.4;
}  // namespace

PillButton::PillButton(const QString& label, std::function<void()> onPressed, Options options, QWidget* parent)
    : QAbstractButton(parent),
      options_(std::move(options)),
      fade_(new QVariantAnimation(this)),
      dim_(new QGraphicsOpacityEffect(this)) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  const Metrics& m = options_.compact ? kCompact : kNormal;
  setFont(orvaFont(m.labelPx, options_.primary ? QFont::DemiBold : QFont::Normal));
  // The button becomes the widget's parent and so its owner; the options hold a bare pointer.
  if (options_.leading) options_.leading->setParent(this);
  // Set directly, so the first paint shows the final colour without a fade.
  fill_ = fillColour();
  fade_->setDuration(kFadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    fill_ = v.value<QColor>();
    update();
  });
  setGraphicsEffect(dim_);
  // Connected once and looked up at each click, so a replaced action needs no new connection.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

QColor PillButton::fillColour() const { return options_.primary ? OrvaColour::accent : OrvaColour::neutralFill; }

void PillButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(static_cast<bool>(onPressed_));
  dim_->setOpacity(onPressed_ ? 1.0 : kDisabledOpacity);
  // The effect is switched off for an active button, which then paints without the detour through
  // it. The drawn opacity is therefore 1 whenever the effect is off.
  dim_->setEnabled(!onPressed_);
}

qreal PillButton::drawnOpacity() const { return dim_->isEnabled() ? dim_->opacity() : 1.0; }

void PillButton::setPrimary(bool primary) {
  if (primary == options_.primary) return;
  options_.primary = primary;
  const Metrics& m = options_.compact ? kCompact : kNormal;
  setFont(orvaFont(m.labelPx, primary ? QFont::DemiBold : QFont::Normal));
  fade_->stop();
  // Starts from the colour now on screen, so a change in mid-fade doesn't jump.
  fade_->setStartValue(fill_);
  fade_->setEndValue(fillColour());
  fade_->start();
  // The other font weight alters the label's width and with it the size hint.
  updateGeometry();
}

QSize PillButton::sizeHint() const {
  const Metrics& m = options_.compact ? kCompact : kNormal;
  // A mark without a label (a compact button) has no gap after it.
  const int gap = text().isEmpty() ? 0 : m.gap;
  // A normal button with a 60-wide label and an icon comes to 36 + 60 + 19 + 8 = 123.
  int w = m.padX * 2 + fontMetrics().horizontalAdvance(text());
  int h = std::max(fontMetrics().height(), m.iconPx);
  if (options_.leading) {
    const QSize l = options_.leading->sizeHint();
    w += l.width() + gap;
    h = std::max(h, l.height());
  }
  if (!options_.icon.isNull()) w += m.iconPx + gap;
  if (options_.leading && !options_.icon.isNull() && text().isEmpty()) w += m.gap;  // between the two marks
  return {w, h + m.padY * 2};
}

void PillButton::resizeEvent(QResizeEvent*) { layoutLeading(); }

void PillButton::layoutLeading() {
  if (!options_.leading) return;
  const Metrics& m = options_.compact ? kCompact : kNormal;
  const QSize l = options_.leading->sizeHint();
  // Must match the start in the paint event, which leaves room for this widget but doesn't draw
  // it. Spare width is split evenly: at 143 wide with a hint of 123, the content starts at 10 plus
  // the padding.
  const int x = (width() - sizeHint().width()) / 2 + m.padX;
  options_.leading->setGeometry(x, (height() - l.height()) / 2, l.width(), l.height());
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Metrics& m = options_.compact ? kCompact : kNormal;
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  if (hasFocus() && focusPolicy() != Qt::NoFocus) {
    p.setPen(QPen(OrvaColour::accent.lighter(130), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2 - 1, r.height() / 2 - 1);
  }
  const QColor ink = options_.primary ? QColor(Qt::white) : OrvaColour::accent;
  int x = (width() - sizeHint().width()) / 2 + m.padX;
  if (options_.leading) x += options_.leading->sizeHint().width() + m.gap;
  if (!options_.icon.isNull()) {
    QPixmap px = options_.icon.pixmap(QSize(m.iconPx, m.iconPx), devicePixelRatioF());
    // The icon takes the label's colour.
    QPainter tint(&px);
    // Keeps the icon's alpha and replaces its colours, so the shape survives in the ink colour.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(px.rect(), ink);
    // Painting on the pixmap has to end before it is drawn.
    tint.end();
    p.drawPixmap(QRect(x, (height() - m.iconPx) / 2, m.iconPx, m.iconPx), px);
    x += m.iconPx + m.gap;
  }
  p.setPen(ink);
  p.setFont(font());
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
