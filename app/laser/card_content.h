#pragma once
// Cards that rebuild their rows in place empty their column first.
class QVBoxLayout;

// Hides and drops every row of the column (and of rows that are layouts);
// hidden at once, so a rebuilt card never shows its old rows until the
// deferred deletion comes round. Dropped widgets carry the property "gone".
void clearCardColumn(QVBoxLayout* column);
