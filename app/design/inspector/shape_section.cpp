/*
 * Shows the one picked shape as rows of editable controls and turns each edit into a command run
 * on the application state. The constructor builds the rows once and keeps only the shape's id;
 * showShape() then fills them from a view, first at construction and again on each refresh(). A
 * number typed into a field goes to place(), which finds the shape in the current view, has
 * editedPlacement() change a copy of its placement and runs "placement" with the result.
 */
#include "design/inspector/shape_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/bed_viewport.h"
#include "design/inspector/edit_buttons.h"
#include "design/inspector/text_settings.h"
#include "design/number_field.h"
#include "design/number_pair.h"
#include "design/switch_row.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {

// The returned strings serve twice: as the keys that showShape() reads from the placement, and as
// the object names of the paired fields. The return after the switch covers a value outside the
// enum.
const char* keyOf(PlacementField f) {
  switch (f) {
    case PlacementField::x:
      return "x";
    case PlacementField::y:
      return "y";
    case PlacementField::width:
      return "width";
    case PlacementField::height:
      return "height";
    case PlacementField::rotation:
      return "rotation";
  }
  return "x";
}
}  // namespace

// Works on a copy, so keys other than the edited ones go back as they came. With proportions kept,
// a 40 by 20 shape given width 100 gets height 20 * 100 / 40 = 50. An old side of zero has no
// ratio to keep, and the test before the division leaves the other side as it was.
Json editedPlacement(const Json& placement, PlacementField field, double v, bool keepProportions) {
  Json out = placement;
  const double w = inspector::numberOf(placement, "width"), h = inspector::numberOf(placement, "height");
  switch (field) {
    case PlacementField::x:
      out["x"] = v;
      break;
    case PlacementField::y:
      out["y"] = v;
      break;
    case PlacementField::width:
      out["width"] = v;
      out["height"] = keepProportions && w > 0 ? h * v / w : h;
      break;
    case PlacementField::height:
      out["height"] = v;
      out["width"] = keepProportions && h > 0 ? w * v / h : w;
      break;
    case PlacementField::rotation:
      // fmod keeps the sign of its first argument: 450 gives 90 and -450 gives -90. For -360 it
      // gives negative zero, which adding 0.0 turns into plain 0.
      out["rotation"] = std::fmod(v, 360.0) + 0.0;
      break;
  }
  return out;
}

ShapeSection::ShapeSection(const Json& shape, std::function<bool()> keepProportions,
                           std::function<void(bool)> onKeepProportions, QWidget* parent)
    : QWidget(parent),
      id_(inspector::textOf(shape, "id")),
      keepProportions_(std::move(keepProportions)),
      onKeepProportions_(std::move(onKeepProportions)),
      header_(new SectionHeader({})) {
  setObjectName(QString::fromStdString("shape " + id_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  auto* card = new GroupCard;
  column->addWidget(card);

  layers_ = inspector::dropDown();
  layers_->setObjectName("shapeLayer");
  // QComboBox emits activated only for a choice by the user, so the index set in showShape()
  // doesn't run a command. The "Mixed" entry carries an invalid QVariant, and picking it does
  // nothing.
  connect(layers_, &QComboBox::activated, this, [this](int i) {
    const QVariant id = layers_->itemData(i);
    if (id.isValid()) (void)AppScope::read(this).run("shapeLayer", Json{{"layer", id.toString().toStdString()}});
  });
  layerRow_ = new GroupRow("Layer", {}, layers_);
  layerRow_->setObjectName("shapeLayerRow");
  card->addRow(layerRow_);
  if (inspector::member(shape, "kind") == "text") text_ = new TextSettings(shape, *card, *this);

  // Builds two fields that share one row and files each in fields_ under its enum value, where
  // field() and showShape() look for it.
  auto pair = [&](PlacementField a, const QString& la, PlacementField b, const QString& lb,
                  std::optional<double> minimum) {
    for (auto [f, label] : {std::pair{a, la}, std::pair{b, lb}}) {
      auto* field = new NumberField(label, 0, "mm", minimum, [this, f = f](double v) { place(f, v); });
      field->setObjectName(keyOf(f));
      fields_[static_cast<int>(f)] = field;
    }
    card->addRow(new NumberPair(fields_[static_cast<int>(a)], fields_[static_cast<int>(b)]));
  };
  pair(PlacementField::x, "X", PlacementField::y, "Y", std::nullopt);
  // Width and height take 0.1 as their minimum, while X, Y and the rotation have none and may be
  // negative.
  pair(PlacementField::width, "W", PlacementField::height, "H", 0.1);

  // The setting belongs to the owner: the switch reports the change, then shows whatever the
  // owner's getter now answers, so a change the owner didn't take flips back. Without a getter,
  // proportions are kept.
  keep_ = new SwitchRow("Keep proportions", keepProportions_ ? keepProportions_() : true, [this](bool on) {
    if (onKeepProportions_) onKeepProportions_(on);
    if (keepProportions_) keep_->setValue(keepProportions_());
  });
  keep_->setObjectName("keepProportions");
  card->addRow(keep_);

  auto* rotation =
      new NumberField("Rotation", 0, "\u00B0", std::nullopt, [this](double v) { place(PlacementField::rotation, v); });
  rotation->setObjectName("rotation");
  fields_[static_cast<int>(PlacementField::rotation)] = rotation;
  card->addRow(rotation);

  auto* buttons = new EditButtons;
  duplicate_ = buttons->duplicateButton();
  delete_ = buttons->deleteButton();
  card->addRow(buttons);
  // The section may go with the shape it shows: the state outlives it.
  AppState& app = AppScope::of(this);
  connect(duplicate_, &QToolButton::clicked, &app, [&app] { (void)app.run("duplicate"); });
  connect(delete_, &QToolButton::clicked, &app, [&app] { (void)app.run("delete"); });

  // Has to come last, since showShape() writes to the header, the picker, all five number fields
  // and the switch.
  showShape(shape, *app.view());
}

NumberField* ShapeSection::field(PlacementField f) const { return fields_[static_cast<int>(f)]; }

// Starts from the shape as it is in the current view, not as it was when the section was built, so
// the keys that aren't edited carry their latest values. A shape that has gone is left alone.
void ShapeSection::place(PlacementField f, double v) {
  AppState& app = AppScope::read(this);
  const Json* shape = shapeById(*app.view(), id_);
  if (!shape) return;
  const bool keep = keepProportions_ ? keepProportions_() : true;
  // A refused placement changes nothing: the fields show the shape as it is.
  if (app.run("placement", Json{{"placement", editedPlacement(placementOf(*shape), f, v, keep)}})) refresh();
}

void ShapeSection::refresh() {
  const auto view = AppScope::read(this).view();
  // Gone with its shape: the side panel is about to take this section away.
  if (const Json* shape = shapeById(*view, id_)) showShape(*shape, *view);
}

void ShapeSection::showShape(const Json& shape, const Json& view) {
  header_->setText(QString::fromStdString(inspector::textOf(shape, "name")));
  const Json& ids = inspector::member(shape, "layers");
  // A shape that spans more than one layer has no single layer to show, so it gets the extra
  // "Mixed" entry at index 0.
  const bool mixed = ids.is_array() && ids.size() > 1;
  layerRow_->setTitle(mixed ? "All colours" : "Layer");

  // The picker's items change only when the layers do, so an open list is
  // never rebuilt under the pointer.
  std::vector<std::pair<QString, QVariant>> items;
  if (mixed) items.emplace_back("Mixed", QVariant());
  if (const Json& all = inspector::member(view, "layers"); all.is_array())
    for (const auto& l : all)
      if (l.is_object())
        items.emplace_back(QString::fromStdString(inspector::textOf(l, "name")),
                           QString::fromStdString(inspector::textOf(l, "id")));
  // Compares count, labels and ids in order, so a renamed or reordered layer also leads to a
  // rebuild.
  bool same = layers_->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < layers_->count(); ++i)
    same = layers_->itemText(i) == items[i].first && layers_->itemData(i) == items[i].second;
  // clear(), addItem() and setCurrentIndex() can all change the current index; listeners must not
  // take that for a choice.
  const QSignalBlocker quiet(layers_);
  if (!same) {
    layers_->clear();
    for (const auto& [label, id] : items) layers_->addItem(label, id);
  }
  // An index of -1 leaves the picker without a current item. That is the outcome for a shape
  // without layers, and also for a layer id not in the list, since findData() then returns -1.
  int shown = -1;
  if (mixed) shown = 0;
  else if (ids.is_array() && !ids.empty() && ids[0].is_string())
    shown = layers_->findData(QString::fromStdString(ids[0].get<std::string>()));
  layers_->setCurrentIndex(shown);

  const Json p = placementOf(shape);
  for (PlacementField f :
       {PlacementField::x, PlacementField::y, PlacementField::width, PlacementField::height, PlacementField::rotation})
    field(f)->setValue(inspector::numberOf(p, keyOf(f)));
  if (keepProportions_) keep_->setValue(keepProportions_());
  if (text_) text_->show(shape);
}
