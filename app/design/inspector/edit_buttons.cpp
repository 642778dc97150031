/*
 * Lays out a Duplicate and a Delete button in one row. It sends no commands itself: the owner
 * connects to the buttons' clicks, as ArrangeSection does.
 */
#include "design/inspector/edit_buttons.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "panel_style.h"
#include "theme.h"

namespace {
// `ink` colours only the text, so the caller must draw the icon in the same colour. The button has
// no parent until a layout takes it.
QToolButton* textButton(const QIcon& icon, const QString& label, const QColor& ink) {
  auto* b = new QToolButton;
  b->setIcon(icon);
  b->setIconSize(QSize(20, 20));
  b->setText(label);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setFont(orvaFont(17));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(
      QString("QToolButton { border: none; background: transparent; color: %1; padding: 4px 0; }").arg(ink.name()));
  return b;
}
}  // namespace

EditButtons::EditButtons(QWidget* parent)
    : QWidget(parent),
      duplicate_(textButton(inspector::icon(inspector::Icon::duplicate, 20, OrvaColour::accent), "Duplicate",
                            OrvaColour::accent)),
      delete_(textButton(inspector::icon(inspector::Icon::trash, 20, OrvaColour::destructive), "Delete",
                         OrvaColour::destructive)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(16, 6, 16, 6);
  duplicate_->setObjectName("duplicate");
  delete_->setObjectName("delete");
  line->addWidget(duplicate_);
  // The stretch takes up the spare width and keeps Delete at the far end, away from Duplicate.
  line->addStretch(1);
  line->addWidget(delete_);
}
