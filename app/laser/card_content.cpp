#include "laser/card_content.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "footnote.h"
#include "group_card.h"
#include "laser/laser_controls.h"

void clearCardColumn(QVBoxLayout* column) {
  auto drop = [](QWidget* w) {
    w->setProperty("gone", true);
    w->hide();
    w->deleteLater();
  };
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

QWidget* laserSection(const QString& title, const std::vector<QWidget*>& rows, const QString& footnote,
                      QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 20);
  column->setSpacing(6);
  if (!title.isEmpty()) column->addWidget(laserText(title.toUpper(), 13, QFont::Normal, LaserColour::secondary, box));
  auto* card = new GroupCard(box);
  for (QWidget* row : rows) {
    row->setParent(card);
    row->setContentsMargins(16, 11, 16, 11);
    row->setMinimumHeight(44);
    card->addRow(row);
  }
  column->addWidget(card);
  if (!footnote.isEmpty()) column->addWidget(new Footnote(footnote, box));
  return box;
}
