/*
 * Shows one laser profile as a form and writes edits back to it. Each control passes a function
 * that changes the profile to `edit`, in some cases through `editRotary`; for the profile in use,
 * the bed goes to the engine first, and a refusal stops the edit. The way back is `refresh`, which
 * runs at the end of the constructor and on the application state's `changed` signal: it reads the
 * profile and the maker library again and sets the fields, lists, notes and visible rows.
 * `numbers_` and `rows_` find the widgets by key, so the keys `refresh` uses must be registered
 * before it runs.
 */
#include "design/laser_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "app_state.h"
#include "design/number_field.h"
#include "design/switch_row.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "maker_library.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr const char* kPickMachine =
    "Pick your laser's maker, model and module to get the maker's settings for common materials in every "
    "layer's Materials menu.";
constexpr const char* kChartTail =
    " They're the maker's starting points: lasers differ, so run a Material Test to fine-tune. Pick them from "
    "Materials on any layer.";
constexpr const char* kRotaryOn =
    "Draw the design flat, as wide as the engraving and as tall as the distance round the object. Orva turns Y "
    "into the rotary's movement. To find Y travel per turn, mark the roller, jog Y until it has turned once and "
    "read how far Y moved.";
constexpr const char* kRotaryOff = "For tumblers, glasses and other round things on a roller or chuck rotary.";

using inspector::text;

std::string lowerCase(std::string s) {
  // `tolower` takes no negative values other than EOF, and a byte above 127 is negative where
  // `char` is signed, hence the cast. The work is done byte by byte, which is enough for sorting
  // the brands.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Used when the machine changes and the old module can't be kept. Only the first entry is looked
// at: if it is no number, the profile ends up without a module.
void setFirstModule(Json& profile, const Json& machine) {
  const Json& modules = listOr(machine, "modules");
  if (!modules.empty() && modules[0].is_number()) profile["moduleWatts"] = modules[0];
  else profile.erase("moduleWatts");  // a machine listed without modules picks none
}

// Sets the items only when they differ, so an open list stays put.
void setItems(QComboBox* box, const std::vector<std::pair<QString, QVariant>>& items) {
  // A different count makes `same` false at once, and the loop is then skipped, so `items` is
  // never read past its end. Both label and data have to match. After a rebuild the old selection
  // is gone, so `showValue` has to follow this call.
  bool same = box->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < box->count(); ++i)
    same = box->itemText(i) == items[static_cast<size_t>(i)].first &&
           box->itemData(i) == items[static_cast<size_t>(i)].second;
  if (same) return;
  const QSignalBlocker quiet(box);
  box->clear();
  for (const auto& [label, value] : items) box->addItem(label, value);
}

// A value that isn't in the list gives the index -1, which leaves the box with nothing selected.
void showValue(QComboBox* box, const QVariant& value) {
  const QSignalBlocker quiet(box);
  box->setCurrentIndex(box->findData(value));
}
}  // namespace

// Takes the first machine of that brand in the library's own order, so that a model and module are
// set along with the maker. The "Not listed" item passes an empty brand, which removes both keys;
// a brand the library doesn't have does the same.
void LaserEditor::chooseMaker(Json& profile, const Json& library, const std::string& brand) {
  if (!brand.empty())
    for (const auto& m : listOr(library, "machines"))
      if (textOf(m, "brand") == brand) {
        profile["machineID"] = makers::keyOf(m);
        setFirstModule(profile, m);
        return;
      }
  profile.erase("machineID");
  profile.erase("moduleWatts");
}

// The module is kept when the new machine offers it too. With 10 chosen, a machine with modules 5
// and 10 keeps 10, while one with 20 and 40 goes to 20. A key that isn't in the library leaves the
// profile as it was.
void LaserEditor::chooseModel(Json& profile, const Json& library, const std::string& key) {
  for (const auto& m : listOr(library, "machines")) {
    if (makers::keyOf(m) != key) continue;
    profile["machineID"] = key;
    const Json& watts = member(profile, "moduleWatts");
    const Json& modules = listOr(m, "modules");
    if (!watts.is_number() || std::find(modules.begin(), modules.end(), watts) == modules.end())
      setFirstModule(profile, m);
    return;
  }
}

// Each brand appears once, compared letter for letter, and case is ignored only for the order:
// "beta", "Alpha" comes out as "Alpha", "beta". The stable sort keeps brands that differ only in
// case in the library's order.
std::vector<std::string> LaserEditor::brands(const Json& library) {
  std::vector<std::string> out;
  for (const auto& m : listOr(library, "machines")) {
    const std::string b = textOf(m, "brand");
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return lowerCase(a) < lowerCase(b); });
  return out;
}

// The chart's own note is used when it has one, else a sentence made from its source. The tail
// begins with a space, so the head must end its sentence without one.
std::string LaserEditor::machineNote(const Json& library, const Json& profile) {
  const Json* chart = makers::chartOf(library, profile);
  if (!chart) return kPickMachine;
  const Json& note = member(*chart, "note");
  const std::string head = note.is_string() ? note.get<std::string>() : "From " + textOf(*chart, "source") + ".";
  return head + kChartTail;
}

LaserEditor::LaserEditor(AppState& app, std::string id, QWidget* parent)
    : QWidget(parent),
      app_(app),
      id_(std::move(id)),
      name_(new QLineEdit),
      maker_(inspector::dropDown()),
      model_(inspector::dropDown()),
      module_(inspector::dropDown()),
      kind_(inspector::dropDown()),
      axis_(inspector::dropDown()),
      bridge_(inspector::greyLabel({}, 17)),
      round_(inspector::greyLabel({}, 17)),
      machineNote_(new Footnote({})),
      rotaryNote_(new Footnote({})) {
  setObjectName("laserEditor");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  column->addWidget(new SectionHeader("Laser"));
  auto* laser = new GroupCard;
  name_->setObjectName("laserName");
  name_->setPlaceholderText("Name");
  name_->setFrame(false);
  name_->setFont(orvaFont(17));
  name_->setTextMargins(16, 10, 16, 10);
  name_->setText(text(textOf(edited(), "name")));
  // `textEdited` comes from typing only, so the `setText` in `refresh` doesn't start another edit.
  // The profile is changed with each keystroke.
  connect(name_, &QLineEdit::textEdited, this,
          [this](const QString& n) { edit([&](Json& p) { p["name"] = n.toStdString(); }); });
  laser->addRow(name_);
  laser->addRow(number("bedWidth", "Bed width", 10, [this](double v) { edit([v](Json& p) { p["bedWidth"] = v; }); }));
  laser->addRow(number("bedHeight", "Height", 10, [this](double v) { edit([v](Json& p) { p["bedHeight"] = v; }); }));
  laser->addRow(number("maxPower", "Power scale (100\u00A0%)", 1,
                       [this](double v) { edit([v](Json& p) { p["maxPower"] = v; }); }));
  rows_["bridgeName"] = new GroupRow("Bridge", {}, bridge_);
  laser->addRow(rows_["bridgeName"]);
  column->addWidget(laser);

  column->addWidget(new SectionHeader("Machine"));
  auto* machine = new GroupCard;
  maker_->setObjectName("maker");
  model_->setObjectName("model");
  module_->setObjectName("laserModule");
  // The lists save on `activated`, which is sent for a user's choice and not when `refresh` sets
  // the index.
  connect(maker_, &QComboBox::activated, this, [this](int i) {
    const std::string brand = maker_->itemData(i).toString().toStdString();
    const Json& library = makers::library(app_.engine());
    edit([&](Json& p) { chooseMaker(p, library, brand); });
  });
  connect(model_, &QComboBox::activated, this, [this](int i) {
    const std::string key = model_->itemData(i).toString().toStdString();
    const Json& library = makers::library(app_.engine());
    edit([&](Json& p) { chooseModel(p, library, key); });
  });
  connect(module_, &QComboBox::activated, this, [this](int i) {
    const double w = module_->itemData(i).toDouble();
    edit([w](Json& p) { p["moduleWatts"] = w; });
  });
  rows_["maker"] = new GroupRow("Maker", {}, maker_);
  rows_["model"] = new GroupRow("Model", {}, model_);
  rows_["moduleWatts"] = new GroupRow("Laser module", {}, module_);
  machine->addRow(rows_["maker"]);
  machine->addRow(rows_["model"]);
  machine->addRow(rows_["moduleWatts"]);
  column->addWidget(machine);
  machineNote_->setObjectName("machineNote");
  column->addWidget(machineNote_);

  column->addWidget(new SectionHeader("Rotary"));
  auto* rotary = new GroupCard;
  rotaryOn_ = new SwitchRow("Rotary attached", false, [this](bool on) { editRotary("enabled", on); });
  rows_["enabled"] = rotaryOn_;
  rotary->addRow(rotaryOn_);
  // The second argument is what the profile stores and what `refresh` looks for; the first is only
  // the label.
  kind_->addItem("Roller", "roller");
  kind_->addItem("Chuck", "chuck");
  kind_->setObjectName("rotaryKind");
  connect(kind_, &QComboBox::activated, this,
          [this](int i) { editRotary("kind", kind_->itemData(i).toString().toStdString()); });
  rows_["kind"] = new GroupRow("Type", {}, kind_);
  rotary->addRow(rows_["kind"]);
  axis_->addItem("Y motor", "y");
  axis_->addItem("A axis", "a");
  axis_->setObjectName("rotaryAxis");
  connect(axis_, &QComboBox::activated, this,
          [this](int i) { editRotary("axis", axis_->itemData(i).toString().toStdString()); });
  rows_["axis"] = new GroupRow("Plugged into", {}, axis_);
  rotary->addRow(rows_["axis"]);
  // The list of pairs is gone after the loop, so the callback takes its own copy of `key`.
  for (const auto& [key, label] : std::vector<std::pair<std::string, QString>>{{"mmPerRotation", "Y travel per turn"},
                                                                               {"rollerDiameter", "Roller diameter"},
                                                                               {"objectDiameter", "Object diameter"}})
    rotary->addRow(number(key, label, 1, [this, key](double v) { editRotary(key, v); }));
  round_->setObjectName("roundTheObject");
  rows_["round"] = new GroupRow("Round the object", {}, round_);
  rotary->addRow(rows_["round"]);
  column->addWidget(rotary);
  rotaryNote_->setObjectName("rotaryNote");
  column->addWidget(rotaryNote_);

  // The connection and the first `refresh` come last because it looks widgets up with `[]`, which
  // would yield a null pointer for a key not yet registered.
  connect(&app_, &AppState::changed, this, &LaserEditor::refresh);
  refresh();
}

// Registers the field twice under its key: in `numbers_` to set its value and in `rows_` to show
// or hide it.
NumberField* LaserEditor::number(const std::string& key, const QString& label, double minimum,
                                 std::function<void(double)> onChanged) {
  // The power scale is a bare S value; everything else is a length.
  auto* field = new NumberField(label, 0, key == "maxPower" ? "" : "mm", minimum, std::move(onChanged));
  field->setObjectName(text(key));
  numbers_[key] = field;
  rows_[key] = field;
  return field;
}

// Falls back to the profile in use when none has this id any more. The result refers to the
// application's own data, so code that wants to try a change copies it first.
const Json& LaserEditor::edited() const {
  for (const auto& p : app_.profiles())
    if (textOf(p, "id") == id_) return p;
  return app_.profile();
}

// For the profile in use, `change` is run on a copy to find the new bed and is then handed on to
// `updateProfile`. It therefore has to give the same result each time and must not count or
// collect anything.
void LaserEditor::edit(const std::function<void(Json&)>& change) {
  // The id is taken from the profile found, not from `id_`: after a fallback it is that of the
  // profile in use, and the bed is then sent as well.
  const std::string id = textOf(edited(), "id");
  if (id == app_.currentID()) {
    // The canvas's bed follows the profile in use whatever changed; the
    // engine takes an unchanged bed as no step of its history. The bed goes
    // first: one the engine refuses never reaches the profile, which would
    // then hold a bed the design hasn't, and be refused again when chosen.
    Json p = edited();
    change(p);
    // `run` gives a true value when the engine refuses. Returning here leaves the profile
    // untouched, and `refresh` puts the old numbers back over what was typed.
    if (app_.run("setBed", Json{{"width", member(p, "bedWidth")},
                                {"height", member(p, "bedHeight")},
                                {"maxPower", member(p, "maxPower")}}))
      return refresh();  // the fields show what the laser kept
  }
  if (!app_.updateProfile(id, change)) app_.updateProfile(change);
}

// The whole rotary object is copied and put back with one key changed, so the other settings stay.
// A profile without one starts from an empty object: switching the rotary on stores "enabled"
// alone, and the values `refresh` shows for missing keys are not written.
void LaserEditor::editRotary(const std::string& key, const Json& value) {
  Json rotary = member(edited(), "rotary").is_object() ? member(edited(), "rotary") : Json::object();
  rotary[key] = value;
  edit([&](Json& p) { p["rotary"] = rotary; });
}

// Uses `find` because `[]` would add an empty entry for an unknown key, and can't be used in a
// const method.
QWidget* LaserEditor::row(const std::string& key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : it->second;
}

QString LaserEditor::machineFootnote() const { return machineNote_->text(); }
QString LaserEditor::rotaryFootnote() const { return rotaryNote_->text(); }

void LaserEditor::refresh() {
  const Json& p = edited();
  // The name is left alone while the user is in the field, since setting the text would move the
  // cursor to the end.
  if (!name_->hasFocus() && name_->text().toStdString() != textOf(p, "name")) name_->setText(text(textOf(p, "name")));
  numbers_["bedWidth"]->setValue(numberOf(p, "bedWidth"));
  numbers_["bedHeight"]->setValue(numberOf(p, "bedHeight"));
  numbers_["maxPower"]->setValue(numberOf(p, "maxPower"));
  const Json& bridge = member(p, "bridgeName");
  bridge_->setText(bridge.is_string() ? text(bridge.get<std::string>()) : QString());
  rows_["bridgeName"]->setVisible(bridge.is_string());

  const Json& library = makers::library(app_.engine());
  const Json* machine = makers::machineOf(library, p);
  std::vector<std::pair<QString, QVariant>> makerItems{{"Not listed", QString()}};
  for (const auto& b : brands(library)) makerItems.emplace_back(text(b), text(b));
  setItems(maker_, makerItems);
  // With no machine the empty string selects "Not listed", whose data is empty as well.
  showValue(maker_, machine ? text(textOf(*machine, "brand")) : QString());
  rows_["model"]->setVisible(machine != nullptr);
  rows_["moduleWatts"]->setVisible(machine != nullptr);
  // Without a machine the two lists keep their old items, unseen because their rows are hidden.
  if (machine) {
    std::vector<std::pair<QString, QVariant>> models, modules;
    for (const auto& m : listOr(library, "machines"))
      if (textOf(m, "brand") == textOf(*machine, "brand"))
        models.emplace_back(text(textOf(m, "model")), text(makers::keyOf(m)));
    for (const auto& w : listOr(*machine, "modules"))
      if (w.is_number()) modules.emplace_back(text(withUnit(fmt(w.get<double>()), "W")), w.get<double>());
    // Both lists are filled before a value is selected, as a selection can only be found among
    // items already there.
    setItems(model_, models);
    setItems(module_, modules);
    showValue(model_, text(textOf(p, "machineID")));
    const Json& watts = member(p, "moduleWatts");
    showValue(module_, watts.is_number() ? QVariant(watts.get<double>()) : QVariant());
  }
  machineNote_->setText(text(machineNote(library, p)));

  const Json& rotary = member(p, "rotary");
  // Only a real `true` counts as on; a missing key or another type reads as off.
  const bool on = member(rotary, "enabled") == true;
  rotaryOn_->setValue(on);
  const std::string kind = member(rotary, "kind").is_string() ? textOf(rotary, "kind") : "roller";
  showValue(kind_, text(kind));
  showValue(axis_, text(member(rotary, "axis").is_string() ? textOf(rotary, "axis") : "y"));
  // The last argument is shown when the profile has no value: 100, 20 and 80 mm here, as "roller"
  // and "y" are for the two lists above.
  numbers_["mmPerRotation"]->setValue(numberOf(rotary, "mmPerRotation", 100));
  numbers_["rollerDiameter"]->setValue(numberOf(rotary, "rollerDiameter", 20));
  const double diameter = numberOf(rotary, "objectDiameter", 80);
  numbers_["objectDiameter"]->setValue(diameter);
  // The way round is the diameter times pi, to one decimal: 80 gives 251.327, times ten is rounded
  // to 2513, and 251.3 mm is shown.
  round_->setText(text(withUnit(fmt(std::round(diameter * std::numbers::pi * 10) / 10), "mm")));
  for (const char* key : {"kind", "axis", "mmPerRotation", "objectDiameter", "round"}) rows_[key]->setVisible(on);
  // The roller's size is asked for unless the kind is "chuck", so a kind the list doesn't know
  // still shows the row.
  rows_["rollerDiameter"]->setVisible(on && kind != "chuck");
  rotaryNote_->setText(on ? kRotaryOn : kRotaryOff);
}
