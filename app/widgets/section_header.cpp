/*
 * Fixes the font, colour and margins of a heading; its base class does the rest.
 */
#include "section_header.h"

#include "theme.h"

SectionHeader::SectionHeader(const QString& title, QWidget* parent)
    : ElidedText(title, Qt::AlignLeft, orvaFont(20, QFont::DemiBold), OrvaColour::secondaryText, parent) {
  setContentsMargins(16, 18, 16, 6);
}
