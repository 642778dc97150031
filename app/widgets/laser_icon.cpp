/*
 * Shows one glyph in one colour, as a widget or as a QIcon. Both ways turn the glyph into a
 * resource name through drawingOf() and leave the rendering to the SVG helpers, so a glyph has the
 * same source drawing wherever it appears.
 */
#include "laser_icon.h"

#include <cmath>
#include <iterator>

#include <QPainter>

#include "svg_icon.h"

LaserIcon::LaserIcon(LaserGlyph glyph, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), colour_(colour) {
  // The widget takes whole pixels while paintEvent keeps the exact size: 24.2 is drawn from the
  // top left corner of a square of 25.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
}

void LaserIcon::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

QSize LaserIcon::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void LaserIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, glyph_, size_, colour_);
}

namespace {
// Each glyph's drawing among the resources (on a 24-unit grid), in the order
// of LaserGlyph.
constexpr const char* kDrawings[] = {"flame",     "document",      "scope",    "warning",     "octagon",
                                     "wifiAlert", "play",          "pause",    "stop",        "bolt",
                                     "clear",     "chevronUpDown", "desktop",  "shieldCheck", "people",
                                     "antenna",   "compass",       "question", "cameraOff"};
// Checks the count only, not the order, and a glyph added after cameraOff must take its place
// here.
static_assert(std::size(kDrawings) == static_cast<size_t>(LaserGlyph::cameraOff) + 1);

QString drawingOf(LaserGlyph glyph) { return QString("laser/") + kDrawings[static_cast<size_t>(glyph)]; }
}  // namespace

void LaserIcon::paint(QPainter& p, LaserGlyph glyph, double s, const QColor& colour) {
  paintSvgIcon(p, drawingOf(glyph), QRectF(0, 0, s, s), colour);
}

QIcon laserGlyphIcon(LaserGlyph glyph, int size, const QColor& colour) {
  return svgIcon(drawingOf(glyph), size, colour);
}
