/*
 * Helpers for building cards out of rows. A rebuild goes through clearCardColumn(), then adding
 * the new rows, then showCardColumn(); both functions reach into layouts nested one level deep and
 * no deeper. The other two put together a titled section and an icon with its link.
 */
#include "laser/card_content.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "footnote.h"
#include "group_card.h"
#include "laser_controls.h"

void clearCardColumn(QVBoxLayout* column) {
  // Deletion waits for the event loop, so a row whose own signal set off the rebuild is still
  // alive when its handler returns.
  auto drop = [](QWidget* w) {
    w->setProperty("gone", true);
    w->hide();
    w->deleteLater();
  };
  // takeAt() hands over the layout item but not its widget, so each item is deleted here while its
  // widget goes through drop. For a nested layout the item is the layout itself.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) drop(w);
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) {
        if (inner->widget()) drop(inner->widget());
        delete inner;
      }
    }
    delete item;
  }
}

void showCardColumn(QVBoxLayout* column) {
  for (int i = 0; i < column->count(); ++i) {
    QLayoutItem* item = column->itemAt(i);
    // A widget that was already shown or hidden explicitly is left alone, so a row hidden on
    // purpose stays hidden.
    if (QWidget* w = item->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    if (QLayout* l = item->layout())
      for (int j = 0; j < l->count(); ++j)
        if (QWidget* w = l->itemAt(j)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
  }
}

QWidget* laserSection(const QString& title, const std::vector<QWidget*>& rows, const QString& footnote,
                      QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 20);
  column->setSpacing(6);
  if (!title.isEmpty())
    column->addWidget(laserText(title.toUpper(), 13, QFont::Normal, OrvaColour::secondaryText, box));
  auto* card = new GroupCard(box);
  for (QWidget* row : rows) {
    // The card becomes the rows' parent and so owns them; the margins set here replace the rows'
    // own.
    row->setParent(card);
    row->setContentsMargins(16, 11, 16, 11);
    row->setMinimumHeight(44);
    card->addRow(row);
  }
  column->addWidget(card);
  if (!footnote.isEmpty()) column->addWidget(new Footnote(footnote, box));
  return box;
}

QWidget* iconLink(LaserGlyph glyph, LinkText* link, bool active, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(new LaserIcon(glyph, 20, active ? OrvaColour::accent : OrvaColour::disabledText, row));
  link->setParent(row);
  line->addWidget(link);
  line->addStretch(1);
  return row;
}
