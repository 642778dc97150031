#pragma once
// Cards that rebuild their rows in place empty their column first; the
// connect screen's titled groups of rows.
#include <vector>

#include <QString>

#include "laser_icon.h"

class LinkText;
class QVBoxLayout;
class QWidget;

// Hides and drops every row of the column (and of rows that are layouts);
// hidden at once, so a rebuilt card never shows its old rows until the
// deferred deletion comes round. Dropped widgets carry the property "gone".
void clearCardColumn(QVBoxLayout* column);

// Shows every row of a rebuilt column at once: rows added to a card that is
// already on screen would otherwise wait for the next turn of the event loop
// and a picture taken meanwhile shows an empty card.
void showCardColumn(QVBoxLayout* column);

// A section: the title in capitals above a card of the rows (each at least
// 44 high, 16 at the sides and 11 above and below), then the footnote.
QWidget* laserSection(const QString& title, const std::vector<QWidget*>& rows, const QString& footnote,
                      QWidget* parent);

// A painted icon in the link's colour before a link: the link's own text
// holds no icon character, so no font decides how it looks.
QWidget* iconLink(LaserGlyph glyph, LinkText* link, bool active, QWidget* parent = nullptr);
