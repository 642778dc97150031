#pragma once
// The multi-line text boxes of the sheets and the inspector: as tall as their
// lines, from one up to a few, and only then a scroll bar.
class QPlainTextEdit;
class QWidget;

// Keeps `box` as tall as the lines it shows, wrapped lines counted, from one
// up to `maxLines`; past that it scrolls. Follows typing and a change of width.
void growWithLines(QPlainTextEdit* box, int maxLines);

// `box` in a holder whose sides put its text `inset` points in from the
// card's edges, where the labels and line fields of the other rows stand,
// whatever margin the box keeps round its text.
QWidget* linedUp(QPlainTextEdit* box, int inset);
