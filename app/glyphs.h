#pragma once
// The few glyph icons of the toolbar and the floating bar (plus, ellipsis,
// undo and redo arrows, lightning bolt), painted so they look the same on
// every desktop, in black; buttons tint them as they need.
#include <QIcon>

enum class Glyph { plus, ellipsis, undo, redo, bolt };

QIcon glyphIcon(Glyph glyph, int size);
