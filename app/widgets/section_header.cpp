#include "section_header.h"

#include <QPainter>

#include "theme.h"

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(title, parent) {
  setFont(orvaFont(20, QFont::DemiBold));
  setContentsMargins(16, 18, 16, 6);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, OrvaColour::secondaryText);
  setPalette(p);
}

QSize SectionHeader::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {m.left() + m.right() + fontMetrics().horizontalAdvance(QString::fromUtf8("\u2026")),
          QLabel::minimumSizeHint().height()};
}

QString SectionHeader::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void SectionHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(contentsRect(), int(alignment()), shownText());
}
