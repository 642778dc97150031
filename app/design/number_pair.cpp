/*
 * Lays two fields side by side when each half of the width holds its field's minimum, else one
 * above the other. heightForWidth() and resizeEvent() use the same test, so the height told to a
 * layout fits the arrangement made. resizeEvent() keeps the outcome in stacked_, which
 * paintEvent() reads.
 */
#include "design/number_pair.h"

#include <QPainter>

#include <algorithm>

#include "design/number_field.h"
#include "theme.h"

namespace {
// The divider between stacked fields, as a card draws between its rows.
constexpr qreal kDividerIndent = 16;
constexpr qreal kDividerThickness = 0.5;
constexpr int kDividerSpace = 1;

// A height set with setMinimumHeight() is in neither hint, so it is compared as well.
int rowHeight(const QWidget* w) {
  return std::max({w->minimumHeight(), w->minimumSizeHint().height(), w->sizeHint().height()});
}
}  // namespace

NumberPair::NumberPair(NumberField* first, NumberField* second, QWidget* parent)
    : QWidget(parent), first_(first), second_(second) {
  first_->setParent(this);
  second_->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

bool NumberPair::fitsSideBySide(int width) const {
  const int half = width / 2;
  return half >= first_->minimumSizeHint().width() && width - half >= second_->minimumSizeHint().width();
}

QSize NumberPair::sizeHint() const {
  return {first_->sizeHint().width() + second_->sizeHint().width(), std::max(rowHeight(first_), rowHeight(second_))};
}

// The wider field rather than the sum, so a layout may shrink the pair until it stacks.
QSize NumberPair::minimumSizeHint() const {
  return {std::max(first_->minimumSizeHint().width(), second_->minimumSizeHint().width()),
          std::max(rowHeight(first_), rowHeight(second_))};
}

int NumberPair::heightForWidth(int width) const {
  const int a = rowHeight(first_), b = rowHeight(second_);
  return fitsSideBySide(width) ? std::max(a, b) : a + kDividerSpace + b;
}

void NumberPair::resizeEvent(QResizeEvent*) {
  const bool stack = !fitsSideBySide(width());
  if (stack) {
    const int a = rowHeight(first_);
    first_->setGeometry(0, 0, width(), a);
    second_->setGeometry(0, a + kDividerSpace, width(), height() - a - kDividerSpace);
  } else {
    const int half = width() / 2;
    first_->setGeometry(0, 0, half, height());
    second_->setGeometry(half, 0, width() - half, height());
  }
  // Only on a change, since updateGeometry() makes the parent's layout work again.
  if (stack != stacked_) {
    stacked_ = stack;
    updateGeometry();  // the height the line needs has changed
    update();
  }
}

void NumberPair::paintEvent(QPaintEvent*) {
  if (!stacked_) return;
  QPainter p(this);
  p.setPen(QPen(OrvaColour::divider, kDividerThickness));
  // bottom() is the last row inside the field: for a height of 44 it is 43, so the line lies at
  // 44.5, the middle of the gap.
  const qreal y = first_->geometry().bottom() + 1 + kDividerSpace / 2.0;
  p.drawLine(QPointF(kDividerIndent, y), QPointF(width(), y));
}
