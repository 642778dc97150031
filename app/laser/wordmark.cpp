#include "laser/wordmark.h"

#include <QPainter>

#include "svg_icon.h"
#include "theme.h"

namespace {
// The drawing's box, in its own units.
constexpr double kBoxW = 4173, kBoxH = 1716;
}  // namespace

Wordmark::Wordmark(int height, QWidget* parent) : QWidget(parent) {
  setFixedSize(static_cast<int>(height * kBoxW / kBoxH), height);
  setAccessibleName("Orva");
}

void Wordmark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The beam and its spot are in the accent colour; the letters keep their ink.
  paintSvgIcon(p, "wordmark", rect(), OrvaColour::accent);
}
