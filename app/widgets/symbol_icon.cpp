/*
 * Shows one symbol as a widget that lets mouse events through; its paint event and outside callers
 * share the static paint, which turns the kind into a resource name for paintSvgIcon.
 */
#include "symbol_icon.h"

#include <QPainter>

#include <iterator>

#include "svg_icon.h"

namespace {
// Each symbol's drawing among the resources (on a 24-unit grid), in the order
// of SymbolKind.
constexpr const char* kDrawings[] = {"cursorArrow", "pencilTip", "checklist", "checklistChecked"};
// The kind indexes the table unchecked, so the lengths must agree: checklistChecked is 3, and 3 +
// 1 matches the four drawings.
static_assert(std::size(kDrawings) == static_cast<size_t>(SymbolKind::checklistChecked) + 1);
}  // namespace

SymbolIcon::SymbolIcon(SymbolKind kind, int size, QColor colour, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolIcon::setKind(SymbolKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, kind_, size_, colour_);
}

void SymbolIcon::paint(QPainter& p, SymbolKind kind, qreal size, const QColor& colour) {
  paintSvgIcon(p, QString("symbol/") + kDrawings[static_cast<size_t>(kind)], QRectF(0, 0, size, size), colour);
}
