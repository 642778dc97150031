/*
 * Fills a combo box with font families, selects one by name and caps the height of its popup.
 * showFamily searches the entries that setFamilies has added, so the list has to be filled first.
 */
#include "design/font_list.h"

#include <QAbstractItemView>
#include <QScreen>

#include <algorithm>

#include "panel_style.h"

namespace {
constexpr int kMaxListHeight = 400;
}  // namespace

FontList::FontList(QWidget* parent) : QComboBox(parent) {
  setMaxVisibleItems(12);
  inspector::passWheelOn(this);
}

void FontList::setFamilies(const std::vector<std::string>& families) {
  // The loop stops at the first difference. Order counts too, so the same names in another order
  // rebuild the list.
  bool same = count() == static_cast<int>(families.size());
  for (int i = 0; same && i < count(); ++i) same = itemText(i).toStdString() == families[static_cast<size_t>(i)];
  if (same) return;
  clear();
  for (const auto& f : families) addItem(QString::fromStdString(f));
}

void FontList::showFamily(const std::string& family) {
  const int at = findText(QString::fromStdString(family));
  setCurrentIndex(at);
  setPlaceholderText(at < 0 ? QString::fromStdString(family) : QString());
}

void FontList::showPopup() {
  QComboBox::showPopup();
  // The style would open the menu as tall as the screen.
  QWidget* popup = view()->window();
  if (popup->height() <= kMaxListHeight) return;
  // Below the box when there is room, else above it, never over the screen's edge.
  const QRect screen = this->screen()->availableGeometry();
  const QPoint at = mapToGlobal(QPoint(0, 0));
  int top = at.y() + height();
  // QRect::bottom() is the last row inside, hence the + 1. For a box 30 high at y 700 on a screen
  // with rows 0 to 899, 730 + 400 passes 900, so the menu starts at 300.
  if (top + kMaxListHeight > screen.bottom() + 1) top = std::max(screen.top(), at.y() - kMaxListHeight);
  popup->setGeometry(popup->x(), top, popup->width(), kMaxListHeight);
  view()->scrollTo(view()->currentIndex(), QAbstractItemView::PositionAtCenter);
}
