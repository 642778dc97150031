/*
 * Keeps a card of rows in step with the camera, the bridge and the design by throwing the whole
 * card away and building a new one. The connected change signals land in refresh(), which turns
 * the state into a string through shownState() and calls build() only when that string differs
 * from the one kept in shown_. The rows hold handlers made at build time: they write to the camera
 * underlay or the preferences, or run an engine command with arguments captured then. Anything new
 * that the card shows has to go into shownState() as well as build(), or its change won't reach
 * the screen.
 */
#include "design/inspector/material_section.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/camera_calibrations.h"
#include "design/camera_icons.h"
#include "design/camera_rows.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "design/number_field.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "laser_controls.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {
constexpr const char* kNoEmptyBed =
    "With the bed empty, click Remember the Empty Bed once. Then lay your material down and click Find Material: Orva "
    "sees its outline and size. Both move the head to the parking corner first.";
constexpr const char* kNoMaterial =
    "Lay your material down and click Find Material. The head moves to the parking corner first. Set the thickness "
    "and the camera's height above the bed (measured once, to the lens) so thick pieces line up.";
constexpr const char* kFound =
    "Fit to Material turns your selection to match the material, makes it as big as fits inside the margin and "
    "centres it. Centre on Material only moves it.";

// Falls back to 3 mm until a margin is stored. The field, the snapshot and the fit command read it
// through here, so they agree.
double margin(AppState& app) { return app.prefs().number("material.margin").value_or(3); }

// Anything but a non-empty array counts as no selection, which leaves the fit and centre rows
// without a handler.
bool hasSelection(const AppState& app) {
  const Json& selection = inspector::member(*app.view(), "selection");
  return selection.is_array() && !selection.empty();
}
}  // namespace

MaterialSection::MaterialSection(BridgeController& bridge, QWidget* parent)
    : QWidget(parent), bridge_(&bridge), column_(new QVBoxLayout(this)), footnote_(new Footnote({})) {
  setObjectName("materialSection");
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new SectionHeader("Material"));
  // Second in the column only for now: build() inserts the card at index 1, which pushes the
  // footnote below it.
  column_->addWidget(footnote_);
  AppState& app = AppScope::of(this);
  connect(&DesignScope::underlay(this), &CameraUnderlay::changed, this, &MaterialSection::refresh);
  connect(&app, &AppState::changed, this, &MaterialSection::refresh);
  connect(&bridge, &BridgeController::changed, this, &MaterialSection::refresh);
  refresh();
}

QString MaterialSection::footnote() const { return footnote_->text(); }

// Everything a build shows: a build that would show the same leaves the
// fields alone, so a status poll never takes a half-typed number away.
std::string MaterialSection::shownState() const {
  // A live bridge gives the text of a JSON array, never an empty string, so losing the bridge
  // counts as a change.
  if (!bridge_) return {};
  AppState& app = AppScope::read(this);
  CameraUnderlay& u = DesignScope::underlay(this);
  const std::string name = CameraCalibrations::bridgeName(*bridge_);
  // The list starts with a bool, so it becomes a JSON array in fixed order and equal state gives
  // equal text. Of the empty bed only whether a picture exists goes in, as the card doesn't show
  // its date.
  Json s = {cameraLaserReady(*bridge_),
            u.emptyBedDate(name).has_value(),
            u.working().value_or(""),
            u.problem() ? Json(*u.problem()) : Json(),
            u.material() ? *u.material() : Json(),
            u.label().value_or(""),
            margin(app),
            hasSelection(app),
            u.thickness(),
            u.cameraHeight(name).value_or(0)};
  return s.dump();
}

void MaterialSection::refresh() {
  std::string now = shownState();
  // The test of card_ makes the first call build, whatever the snapshot holds.
  if (card_ && now == shown_) return;
  shown_ = std::move(now);
  build();
}

void MaterialSection::build() {
  if (card_) {
    // Out of the tree at once, gone once the event that asked has finished
    // (a field's own commit may be what asked).
    column_->removeWidget(card_);
    card_->hide();
    // Once detached, the old rows can't be found under this section by the object names that the
    // new rows use again, such as "thickness".
    card_->setParent(nullptr);
    card_->deleteLater();
  }
  card_ = new GroupCard;
  column_->insertWidget(1, card_);
  if (!bridge_) return;
  AppState& app = AppScope::read(this);
  CameraUnderlay& u = DesignScope::underlay(this);
  // The handlers copy this guarded pointer. It turns null when the bridge is destroyed, and a tap
  // after that does nothing.
  QPointer<BridgeController> bridge = bridge_;
  const std::string name = CameraCalibrations::bridgeName(*bridge_);
  const bool ready = cameraLaserReady(*bridge_);
  const bool emptyBed = u.emptyBedDate(name).has_value();
  const QColor accent = OrvaColour::accent;

  // Held to 0 to 100 mm before it is stored: 120 typed becomes 100.
  auto* thickness = new NumberField("Thickness", u.thickness(), "mm", 0.0,
                                    [&u](double v) { u.setThickness(std::clamp(v, 0.0, 100.0)); });
  thickness->setObjectName("thickness");
  card_->addRow(thickness);
  // Stored under the bridge's name, so bridges with different names keep their own heights. The
  // field shows 0 while none is stored.
  auto* height = new NumberField("Camera height", u.cameraHeight(name).value_or(0), "mm", 0.0,
                                 [&u, name](double v) { u.setCameraHeight(name, v); });
  height->setObjectName("cameraHeight");
  card_->addRow(height);

  // While a job runs, the spinner takes the place of both rows, so no second job can be started
  // from this card.
  if (!u.working()) {
    std::function<void()> find, remember;
    // Finding needs the laser ready and a picture of the empty bed; remembering needs only the
    // laser. A function left empty gives its row no handler.
    if (ready && emptyBed)
      find = [&u, bridge] {
        if (bridge) u.findMaterial(*bridge);
      };
    if (ready)
      remember = [&u, bridge] {
        if (bridge) u.rememberEmptyBed(*bridge);
      };
    auto* findRow = new ActionRow(cameraIcon(CameraIcon::viewfinder, 20, accent), "Find Material", find);
    findRow->setObjectName("findMaterial");
    card_->addRow(findRow);
    auto* rememberRow = new ActionRow(cameraIcon(CameraIcon::dashedFrame, 20, accent),
                                      emptyBed ? "Remember the Empty Bed Again" : "Remember the Empty Bed", remember);
    rememberRow->setObjectName("rememberEmptyBed");
    card_->addRow(rememberRow);
  } else {
    card_->addRow(cameraSpinnerRow(QString::fromStdString(*u.working())));
  }
  if (u.problem()) card_->addRow(cameraWarningRow(QString::fromStdString(*u.problem())));

  if (const auto& material = u.material()) {
    auto* found = new GroupRow("Found", {}, inspector::greyLabel(QString::fromStdString(u.label().value_or("")), 17));
    found->setObjectName("found");
    card_->addRow(found);
    // Held to 0 to 50 mm. The refresh matters beyond this field: the fit row below carries the
    // margin captured at build time and would go on sending the old one.
    auto* marginField = new NumberField("Margin", margin(app), "mm", 0.0, [this, &app](double v) {
      app.prefs().set("material.margin", std::clamp(v, 0.0, 50.0));
      // Not from inside the field's own commit: the build replaces the field.
      QMetaObject::invokeMethod(this, &MaterialSection::refresh, Qt::QueuedConnection);
    });
    marginField->setObjectName("margin");
    card_->addRow(marginField);
    const bool selected = hasSelection(app);
    // Makes a handler with its own copy of the arguments. A refusal and the text of a thrown
    // exception take the same way to the user, and the exception doesn't escape into Qt's event
    // handling.
    auto fit = [this, &app](Json args) {
      return [this, &app, args] {
        std::optional<std::string> refusal;
        try {
          refusal = app.run("fitToMaterial", args);
        } catch (const std::exception& e) {
          refusal = e.what();
        }
        showProblem(this, refusal);
      };
    };
    auto* fitRow =
        new ActionRow(cameraIcon(CameraIcon::fullScreen, 20, accent), "Fit to Material",
                      selected ? fit(Json{{"material", *material}, {"margin", margin(app)}}) : std::function<void()>());
    fitRow->setObjectName("fitToMaterial");
    card_->addRow(fitRow);
    // Runs the same command as the row above, but with "centreOnly" in place of a margin, since
    // the size stays as it is.
    auto* centreRow =
        new ActionRow(cameraIcon(CameraIcon::crosshair, 20, accent), "Centre on Material",
                      selected ? fit(Json{{"material", *material}, {"centreOnly", true}}) : std::function<void()>());
    centreRow->setObjectName("centreOnMaterial");
    card_->addRow(centreRow);
    auto* forget = new ActionRow(
        cameraIcon(CameraIcon::clear, 20, OrvaColour::destructive), "Forget the Material", [&u] { u.forgetMaterial(); },
        true);
    forget->setObjectName("forgetMaterial");
    card_->addRow(forget);
  }
  // A missing picture of the empty bed comes first, even when a material is already known.
  footnote_->setText(!emptyBed ? kNoEmptyBed : (u.material() ? kFound : kNoMaterial));
}
