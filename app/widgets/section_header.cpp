#include "section_header.h"

#include "theme.h"

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(title, parent) {
  setFont(orvaFont(20, QFont::DemiBold));
  setContentsMargins(16, 18, 16, 6);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, OrvaColour::secondaryText);
  setPalette(p);
}
