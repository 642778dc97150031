#pragma once
// The one picked shape: its name, its layer, its place, size and rotation by
// numbers, and Duplicate and Delete. Each edit sends a whole copy of the
// shape's placement with the edited keys changed.
#include <QWidget>

#include <functional>
#include <string>

#include "json.h"

class GroupRow;
class NumberField;
class QComboBox;
class QToolButton;
class SectionHeader;
class SwitchRow;
class TextSettings;

enum class PlacementField { x, y, width, height, rotation };

// The placement to send when `field` commits `v`: W and H keep the shape's
// proportions when asked to (and the old side is above zero); the rotation is
// taken modulo 360 with the sign of `v`.
Json editedPlacement(const Json& placement, PlacementField field, double v, bool keepProportions);

class ShapeSection : public QWidget {
  Q_OBJECT

 public:
  ShapeSection(const Json& shape, std::function<bool()> keepProportions, std::function<void(bool)> onKeepProportions,
               QWidget* parent = nullptr);
  const std::string& shapeId() const { return id_; }

  NumberField* field(PlacementField f) const;
  // The text settings of a text shape; null for other shapes.
  TextSettings* textSettings() const { return text_; }

 public slots:
  void refresh();

 private:
  void showShape(const Json& shape, const Json& view);
  void place(PlacementField f, double v);

  std::string id_;
  std::function<bool()> keepProportions_;
  std::function<void(bool)> onKeepProportions_;
  SectionHeader* header_;
  GroupRow* layerRow_;
  QComboBox* layers_;
  TextSettings* text_ = nullptr;
  NumberField* fields_[5];
  SwitchRow* keep_;
  QToolButton* duplicate_;
  QToolButton* delete_;
};
