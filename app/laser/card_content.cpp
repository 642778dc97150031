#include "laser/card_content.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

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
