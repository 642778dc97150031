#pragma once
// The icons of the arrange and shape-tools rows and of the align tiles: SVG
// drawings on a 24 x 24 grid, so they look the same on every desktop.
#include <QColor>
#include <QIcon>

enum class ArrangeIcon {
  group,    // two overlapping squares
  ungroup,  // a square split in four
  alignLeft,
  alignCentreX,
  alignRight,
  alignTop,
  alignCentreY,
  alignBottom,
  spaceAcross,
  spaceUp,
  textOnPath,  // a letter over a curve
  combine,     // stacked squares
  centreOnBed,
  array,
  offset,
};

QIcon arrangeIcon(ArrangeIcon kind, int size, const QColor& colour = Qt::black);
