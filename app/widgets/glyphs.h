#pragma once
// The few glyph icons of the toolbar and the floating bar (plus, ellipsis,
// undo and redo arrows, lightning bolt), drawn from the application's SVG
// drawings so they look the same on every desktop, in black; buttons tint
// them as they need.
#include <QIcon>

#include <functional>

class QPainter;

enum class Glyph { plus, ellipsis, undo, redo, bolt };

QIcon glyphIcon(Glyph glyph, int size);

// An icon of `size` points painted by `paint` at one and two pixels per
// point; `paint` draws on a 24 × 24 grid, scaled to the size.
QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint);
