/*
 * Stacks rows in a vertical layout and paints the card and its dividers behind them. Both the
 * painting and dividerCount() read the layout's items afresh and skip hidden rows, so no separate
 * list of rows can fall out of step.
 */
#include "group_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "theme.h"

namespace {
constexpr qreal kRadius = 12;
constexpr qreal kDividerIndent = 16;
constexpr qreal kDividerThickness = 0.5;
// The layout leaves this gap between rows, which is where the divider shows.
constexpr int kDividerSpace = 1;
}  // namespace

GroupCard::GroupCard(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(kDividerSpace);
  setAttribute(Qt::WA_StyledBackground, false);
}

void GroupCard::addRow(QWidget* row) { rows_->addWidget(row); }

int GroupCard::rowCount() const { return rows_->count(); }

// Uses isHidden() and not isVisible(), so the count is right even before the card itself is shown.
int GroupCard::dividerCount() const {
  int shown = 0;
  for (int i = 0; i < rows_->count(); ++i)
    if (auto* w = rows_->itemAt(i)->widget(); w && !w->isHidden()) ++shown;
  return shown > 1 ? shown - 1 : 0;
}

void GroupCard::resizeEvent(QResizeEvent*) {
  // Rows are clipped to the rounded card, so a row's own hover or fill never
  // pokes out of the corners.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void GroupCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(OrvaColour::card);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  QPen pen(OrvaColour::divider, kDividerThickness);
  p.setPen(pen);
  QWidget* previous = nullptr;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    if (!w || w->isHidden()) continue;
    if (previous) {
      // bottom() is the last pixel inside a row, hence the + 1: a bottom of 43 and a next top of
      // 45 give 44.5.
      const qreal y = (previous->geometry().bottom() + 1 + w->geometry().top()) / 2.0;
      p.drawLine(QPointF(kDividerIndent, y), QPointF(width(), y));
    }
    // Set for shown rows only, so a hidden row between two others leaves one divider.
    previous = w;
  }
}
