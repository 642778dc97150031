/*
 * A label that wraps within its card's width, with its font, colour and margins fixed at
 * construction.
 */
#include "footnote.h"

#include "theme.h"

Footnote::Footnote(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFont(orvaFont(13));
  setWordWrap(true);
  setContentsMargins(16, 6, 16, 4);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, OrvaColour::secondaryText);
  setPalette(p);
}
