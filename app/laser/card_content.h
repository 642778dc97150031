#pragma once
// Cards that rebuild their rows in place empty their column first; the
// connect screen's titled groups of rows.
#include <vector>

#include <QString>

class QVBoxLayout;
class QWidget;

// Hides and drops every row of the column (and of rows that are layouts);
// hidden at once, so a rebuilt card never shows its old rows until the
// deferred deletion comes round. Dropped widgets carry the property "gone".
void clearCardColumn(QVBoxLayout* column);

// A section: the title in capitals above a card of the rows (each at least
// 44 high, 16 at the sides and 11 above and below), then the footnote.
QWidget* laserSection(const QString& title, const std::vector<QWidget*>& rows, const QString& footnote,
                      QWidget* parent);
