/*
 * A single-line label that paints its own text, shortened to the present width, while text() keeps
 * the full value. The preferred size is still QLabel's.
 */
#include "elided_text.h"

#include <QPainter>

ElidedText::ElidedText(const QString& text, Qt::Alignment alignment, const QFont& font, const QColor& colour,
                       QWidget* parent)
    : QLabel(text, parent) {
  setAlignment(alignment | Qt::AlignVCenter);
  setWordWrap(false);
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
}

// Lets a layout shrink the label until only the ellipsis fits; QLabel's own minimum would hold the
// row open for the whole text.
QSize ElidedText::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {m.left() + m.right() + fontMetrics().horizontalAdvance(QString::fromUtf8("…")),
          QLabel::minimumSizeHint().height()};
}

// Worked out from the current width at each call, so nothing needs updating on a resize.
QString ElidedText::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(contentsRect(), int(alignment()), shownText());
}
