#pragma once
// Two or more picked shapes: the size of the box round them, group or
// ungroup, align, even spacing, a text put on a path, combined outlines, and
// duplicate and delete. Each control sends one command; the section is
// rebuilt from the view that comes back.
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "design/bed_viewport.h"
#include "json.h"

class ActionRow;
class EditButtons;
class NumberField;
class NumberPair;
class QMenu;
class SectionHeader;
class TileButton;

// The box round the bounds of the view's selected shapes; nothing when no
// shape of the view is selected.
std::optional<BedRect> selectionBox(const Json& view);
// The placements, by shape id, that scale the selection by `k` about the
// box's bottom-left corner; nothing when there is no box or `k` is no finite
// number above 0 (a box without width or height gives an infinite factor).
std::optional<Json> scaledSelection(const Json& view, double k);

class ArrangeSection : public QWidget {
  Q_OBJECT

 public:
  explicit ArrangeSection(std::function<void(const QString&)> onProblem, QWidget* parent = nullptr);

  QString title() const;
  // The six align tiles: left, centre, right, then top, middle, bottom.
  const std::vector<TileButton*>& alignTiles() const { return tiles_; }

 public slots:
  void refresh();

 private:
  void scale(double k);

  std::function<void(const QString&)> onProblem_;
  SectionHeader* header_;
  NumberPair* size_;
  NumberField* width_;
  NumberField* height_;
  ActionRow* group_;
  ActionRow* ungroup_;
  std::vector<TileButton*> tiles_;
  ActionRow* across_;
  ActionRow* up_;
  ActionRow* onPath_;
  ActionRow* combine_;
  QMenu* combineMenu_;
  EditButtons* edit_;
};
