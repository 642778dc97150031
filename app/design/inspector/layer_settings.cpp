/*
 * Edits one layer through a card of rows, each tied to a key of the layer's JSON. The constructor
 * builds the rows for every mode once, and showLayer() then fills them and shows those that suit
 * the layer. A change goes through send() as a patch of one key, and refresh() reads the layer
 * back from the view. The maps rows_, numbers_ and switches_ share those keys, so the same string
 * finds the widget, reads the value and names the patch. A power slide is wrapped in beginStep()
 * and endStep(), which the destructor completes if the slide is still open.
 */
#include "design/inspector/layer_settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/inspector/layer_colour_picker.h"
#include "design/inspector/materials_menu.h"
#include "design/inspector/name_field.h"
#include "design/inspector/power_slider.h"
#include "design/layer_labels.h"
#include "design/number_field.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "elided_text.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "segmented.h"
#include "theme.h"

namespace {
constexpr int kSettingsDisc = 10;

const char* kLineNote =
    "Orva offset moves cuts out from each part and into its holes, so parts come out at the drawn size \u2014 half "
    "the width the beam burns away. Tabs leave short uncut gaps that hold parts in the sheet. Holes are always cut "
    "before the part around them.";
const char* kFillNote = "Cross-hatch adds a second set of lines at right angles: darker, more even fills.";

// Whole-number keys: a fraction is cut off.
long long whole(const Json& j, const char* key) {
  return static_cast<long long>(std::trunc(inspector::numberOf(j, key)));
}
// A missing key reads as null, which is not equal to true, so only a stored true switches the flag
// on.
bool flag(const Json& j, const char* key) { return j.value(key, Json()) == true; }

// The result points into the view, so the caller must hold the view while using it. Null means
// that no layer has this id.
const Json* findLayer(const Json& view, const std::string& id) {
  auto it = view.find("layers");
  if (it == view.end() || !it->is_array()) return nullptr;
  for (const auto& l : *it)
    if (l.is_object() && inspector::textOf(l, "id") == id) return &l;
  return nullptr;
}

// 25.4 mm per inch over the line spacing, halves away from zero.
QString resolutionText(double interval) {
  // Written as a negated test so that NaN is caught along with zero and negatives, and nothing is
  // divided by zero. A spacing of 0.1 gives 254 DPI.
  if (!(interval > 0)) return QStringLiteral("\u2013");
  return QString::fromStdString(withUnit(std::to_string(static_cast<long long>(std::round(25.4 / interval))), "DPI"));
}

QString tabsTitle(long long count) {
  return count == 0 ? QString("Tabs: none") : QString("Tabs: %1 per shape").arg(count);
}
}  // namespace

// Upper limits are applied here, while lower ones are given to the number fields as their minimum.
// An angle of 270 is sent as 90 and -190 as -10; an offset of 2.7 is sent as 2. Keys not named
// here pass unchanged.
double LayerSettings::sentValue(const std::string& key, double v) {
  if (key == "hatchAngle") return std::fmod(v, 180.0) + 0.0;  // the sign of v; -0 becomes 0
  if (key == "orvaOffset") return std::min(v, 2.0);
  if (key == "minPower") return std::min(v, 100.0);
  if (key == "zStep") return std::min(v, 10.0);
  return v;
}

LayerSettings::LayerSettings(const Json& layer, QWidget* parent)
    : QWidget(parent),
      id_(inspector::textOf(layer, "id")),
      disc_(new QLabel),
      editing_(new ElidedText({}, Qt::AlignLeft, orvaFont(20, QFont::DemiBold), OrvaColour::secondaryText)),
      card_(new GroupCard) {
  setObjectName(QString::fromStdString("layerSettings " + id_));
  // Kept for the callbacks and the destructor, so the state has to outlive this editor.
  app_ = &AppScope::read(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // "Editing: " and the layer's name over the card, with its colour.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 18, 16, 6);
  header->setSpacing(0);
  disc_->setFixedSize(kSettingsDisc, kSettingsDisc);
  header->addWidget(disc_);
  header->addSpacing(8);
  editing_->setFont(orvaFont(20, QFont::DemiBold));
  inspector::setTextColour(editing_, OrvaColour::secondaryText);
  header->addWidget(editing_, 1);
  header->addWidget(new MaterialsMenu(id_, this), 0, Qt::AlignRight | Qt::AlignVCenter);
  column->addLayout(header);
  column->addWidget(card_);

  name_ = new NameField(QString::fromStdString(inspector::textOf(layer, "name")),
                        [this](const QString& n) { send("name", n.toStdString()); });
  name_->setObjectName(QString::fromStdString("name " + id_));
  // Every row is entered in rows_, because showLayer() looks rows up there to show or hide them.
  rows_["name"] = name_;
  card_->addRow(name_);

  colour_ = new LayerColourPicker(inspector::layerColour(inspector::textOf(layer, "colorHex")),
                                  [this](const QString& hex) { send("colorHex", hex.toStdString()); });
  auto* colourRow = new GroupRow("Colour", {}, colour_);
  rows_["colorHex"] = colourRow;
  card_->addRow(colourRow);

  auto* modeBox = new QWidget;
  auto* modeLine = new QHBoxLayout(modeBox);
  modeLine->setContentsMargins(16, 8, 16, 8);
  Segmented::Choices modes;
  for (const auto& [key, label] : modeChoices())
    modes.emplace_back(QString::fromStdString(key), QString::fromStdString(label));
  mode_ = new Segmented(QString::fromStdString(inspector::textOf(layer, "mode")), modes,
                        [this](const QVariant& v) { send("mode", v.toString().toStdString()); });
  modeLine->addWidget(mode_);
  rows_["mode"] = modeBox;
  card_->addRow(modeBox);

  numberRow("speed", "Speed", "mm/min", 1.0);

  // The start of a slide opens a step, the values during it are sent as live, and its end closes
  // the step, so one slide makes one undo step.
  power_ = new PowerRow(
      inspector::numberOf(layer, "power"), [this] { app_->beginStep(); }, [this](int v) { send("power", v, true); },
      [this] { app_->endStep(); });
  rows_["power"] = power_;
  card_->addRow(power_);

  numberRow("interval", "Line interval", "mm", 0.02);
  // This row edits nothing: its text is worked out from the line interval whenever the layer is
  // shown.
  auto* dpi = inspector::greyLabel({}, 17);
  resolution_ = new GroupRow("Resolution", {}, dpi);
  rows_["resolution"] = resolution_;
  card_->addRow(resolution_);
  numberRow("overscan", "Overscan", "mm", 0.0);
  switchRow("bidirectional", "Burn both directions");
  // No minimum, so negative angles can be entered.
  numberRow("hatchAngle", "Angle", "\u00B0", std::nullopt);
  switchRow("crossHatch", "Cross-hatch");
  numberRow("orvaOffset", "Orva offset", "mm", 0.0);

  tabs_ = new StepperRow(tabsTitle(whole(layer, "tabCount")), static_cast<int>(whole(layer, "tabCount")), 0, 12,
                         [this](int v) { send("tabCount", v); });
  rows_["tabCount"] = tabs_;
  card_->addRow(tabs_);
  numberRow("tabWidth", "Tab width", "mm", 0.1);

  dither_ = inspector::dropDown();
  for (const auto& [key, label] : ditherChoices())
    dither_->addItem(QString::fromStdString(label), QString::fromStdString(key));
  // activated is emitted for the user's choice only, not when showLayer() sets the index.
  connect(dither_, &QComboBox::activated, this, [this](int i) {
    if (i >= 0) send("dither", dither_->itemData(i).toString().toStdString());
  });
  ditherRow_ = new GroupRow("Dither", {}, dither_);
  rows_["dither"] = ditherRow_;
  card_->addRow(ditherRow_);
  numberRow("minPower", "Lightest grey power", "%", 0.0);
  switchRow("invert", "Invert");

  passes_ = new StepperRow(QString("Passes: %1").arg(whole(layer, "passes")), static_cast<int>(whole(layer, "passes")),
                           1, 20, [this](int v) { send("passes", v); });
  rows_["passes"] = passes_;
  card_->addRow(passes_);
  numberRow("zStep", "Lower each pass (Z)", "mm", 0.0);
  switchRow("airAssist", "Air assist");
  switchRow("output", "Burn this layer");
  switchRow("visible", "Show");

  footnote_ = new Footnote({});
  column->addWidget(footnote_);
  // Rows without an object name take their key; names given earlier, such as the name field's,
  // stay.
  for (auto& [key, w] : rows_)
    w->setObjectName(w->objectName().isEmpty() ? QString::fromStdString(key) : w->objectName());

  // Number fields start at 0 and switches at off, so this call brings in the real values. It needs
  // all rows and the footnote to exist.
  showLayer(layer);
  AppScope::of(this);
}

// Child widgets are deleted after this body has run, so the slider can still be asked about its
// gesture.
LayerSettings::~LayerSettings() {
  // An editor that goes in the middle of a slide (another layer picked, an
  // undo) still closes the slide's undo step.
  if (!power_->slider()->inGesture() || !app_) return;
  // An exception that left a destructor would end the program, so it is logged instead.
  try {
    app_->endStep();
  } catch (const std::exception& e) {
    qWarning("Closing the power slide failed: %s", e.what());
  }
}

// The key must be the layer's own JSON key: showLayer() reads the value by it and the callback
// sends the value under it. The callback passes the number through sentValue() first.
NumberField* LayerSettings::numberRow(const std::string& key, const QString& label, const QString& unit,
                                      std::optional<double> minimum) {
  auto* field = new NumberField(label, 0, unit, minimum, [this, key](double v) { send(key, sentValue(key, v)); });
  numbers_[key] = field;
  rows_[key] = field;
  card_->addRow(field);
  return field;
}

SwitchRow* LayerSettings::switchRow(const std::string& key, const QString& title) {
  auto* row = new SwitchRow(title, false, [this, key](bool on) { send(key, on); });
  switches_[key] = row;
  rows_[key] = row;
  card_->addRow(row);
  return row;
}

QWidget* LayerSettings::row(const std::string& key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : it->second;
}

// isHidden() asks about the label's own setting, so the text is also returned while the editor
// itself is not on screen.
QString LayerSettings::footnote() const { return footnote_->isHidden() ? QString() : footnote_->text(); }

// Only the power row passes true for live. A true result from run() means that the change was
// refused.
void LayerSettings::send(const std::string& key, const Json& value, bool live) {
  // A whole copy of the one changed value; the refusal text is not shown, but
  // the rows go back to the layer as it stands.
  if (app_->run("updateLayer", Json{{"id", id_}, {"patch", Json{{key, value}}}, {"live", live}})) refresh();
}

void LayerSettings::refresh() {
  // Held in a local because the layer found below points into it. If the layer is gone, the rows
  // stay as they are.
  const auto view = AppScope::read(this).view();
  if (const Json* layer = findLayer(*view, id_)) showLayer(*layer);
}

// Fills every row, hidden ones included, so a row is already right when a change of mode brings it
// up.
void LayerSettings::showLayer(const Json& layer) {
  const std::string mode = inspector::textOf(layer, "mode");
  const bool line = mode == "line", fill = mode == "fill", image = mode == "image";
  const QString name = QString::fromStdString(inspector::textOf(layer, "name"));
  disc_->setPixmap(inspector::colourDisc(inspector::layerColour(inspector::textOf(layer, "colorHex")), kSettingsDisc));
  editing_->setText("Editing: " + name);
  name_->setName(name);
  colour_->setColour(inspector::layerColour(inspector::textOf(layer, "colorHex")));
  mode_->setValue(QString::fromStdString(mode));
  power_->setPower(inspector::numberOf(layer, "power"));
  for (auto& [key, field] : numbers_) field->setValue(inspector::numberOf(layer, key.c_str()));
  for (auto& [key, row] : switches_) row->setValue(flag(layer, key.c_str()));
  // The cast relies on the constructor having given this row a QLabel as its trailing widget.
  static_cast<QLabel*>(resolution_->trailing())->setText(resolutionText(inspector::numberOf(layer, "interval")));
  const long long tabs = whole(layer, "tabCount"), passes = whole(layer, "passes");
  tabs_->setValue(tabsTitle(tabs), static_cast<int>(tabs));
  passes_->setValue(QString("Passes: %1").arg(passes), static_cast<int>(passes));
  {
    const QSignalBlocker quiet(dither_);
    // A dither name that is not in the list gives -1 and leaves the box empty.
    dither_->setCurrentIndex(dither_->findData(QString::fromStdString(inspector::textOf(layer, "dither"))));
  }

  // Everything but "line" counts as raster, so an unknown mode still shows the interval rows but
  // none of the fill or image ones.
  const bool raster = !line;
  // Keys left out of this table are shown in every mode. A fill layer with 3 passes shows the four
  // raster rows, angle, cross-hatch and Z step; a line layer with 0 tabs hides the tab width.
  const std::map<std::string, bool> shown = {{"interval", raster},
                                             {"resolution", raster},
                                             {"overscan", raster},
                                             {"bidirectional", raster},
                                             {"hatchAngle", fill},
                                             {"crossHatch", fill},
                                             {"orvaOffset", line},
                                             {"tabCount", line},
                                             {"tabWidth", line && tabs > 0},
                                             {"dither", image},
                                             {"minPower", image && inspector::textOf(layer, "dither") == "grayscale"},
                                             {"invert", image},
                                             {"zStep", passes > 1}};
  // at() throws for a key without a row, so each key in the table needs a row built in the
  // constructor.
  for (const auto& [key, on] : shown) rows_.at(key)->setVisible(on);
  card_->update();

  footnote_->setText(line ? kLineNote : fill ? kFillNote : QString());
  footnote_->setVisible(line || fill);
}
