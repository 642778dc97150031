/*
 * Keeps a scrolling column of section widgets in step with the application state, the laser and
 * the camera underlay. panelSections() derives an ordered list of keyed entries from the view, and
 * refresh() matches them by key with the widgets in shown_, reusing those that still apply and
 * having make() build the rest. Widgets that dropped out are taken off the column before the
 * remaining ones are put in order. A shape's id is part of its sections' keys, so picking another
 * shape replaces them.
 */
#include "design/inspector/side_panel.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"
#include "design/design_scope.h"
#include "design/inspector/arrange_section.h"
#include "design/inspector/colours_section.h"
#include "design/inspector/job_origin_section.h"
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/machine_bed.h"
#include "design/inspector/material_section.h"
#include "design/inspector/photo_section.h"
#include "design/inspector/shape_section.h"
#include "design/inspector/shape_tools_section.h"
#include "design/inspector/text_fields_section.h"
#include "laser/laser_controller.h"
#include "panel_style.h"
#include "theme.h"

namespace {
constexpr int kSide = 16, kTop = 4, kBottom = 32;
}  // namespace

// The entries point into `view`, so they are good only as long as that view is alive and
// unchanged. A single selected id that matches no shape yields no shape sections, while the last
// four entries are there for any view.
std::vector<PanelEntry> panelSections(const Json& view) {
  const Json& selection = inspector::member(view, "selection");
  const Json* single = nullptr;
  if (selection.is_array() && selection.size() == 1 && selection[0].is_string()) {
    const std::string id = selection[0].get<std::string>();
    if (const Json& shapes = inspector::member(view, "shapes"); shapes.is_array())
      for (const auto& s : shapes)
        if (s.is_object() && inspector::textOf(s, "id") == id) {
          single = &s;
          break;
        }
  }
  std::vector<PanelEntry> out;
  // Arranging needs at least two shapes. Its key has no ids in it, so the section survives a
  // change from one multiple selection to another.
  if (selection.is_array() && selection.size() > 1) out.push_back({PanelSection::arrange, "arrange"});
  if (single) {
    const std::string id = inspector::textOf(*single, "id");
    out.push_back({PanelSection::shape, "shape " + id, single});
    out.push_back({PanelSection::shapeTools, "tools " + id, single});
    // A null "colours" counts as absent, while an empty list still brings the section up.
    auto colours = single->find("colours");
    if (colours != single->end() && !colours->is_null())
      out.push_back({PanelSection::colours, "colours " + id, single});
    if (inspector::member(*single, "kind") == "image") out.push_back({PanelSection::photo, "photo " + id, single});
  }
  if (inspector::member(view, "hasVariableText") == true) out.push_back({PanelSection::textFields, "textFields"});
  out.push_back({PanelSection::material, "material"});
  out.push_back({PanelSection::layers, "layers"});
  out.push_back({PanelSection::jobOrigin, "jobOrigin"});
  out.push_back({PanelSection::bed, "bed"});
  return out;
}

SidePanel::SidePanel(std::function<void(const QString&)> onProblem, std::function<bool()> keepProportions,
                     std::function<void(bool)> onKeepProportions, QWidget* parent)
    : QScrollArea(parent),
      onProblem_(std::move(onProblem)),
      keepProportions_(std::move(keepProportions)),
      onKeepProportions_(std::move(onKeepProportions)),
      content_(new QWidget),
      column_(new QVBoxLayout(content_)) {
  setObjectName("sidePanel");
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, OrvaColour::background);
  setPalette(grey);
  setAutoFillBackground(true);
  content_->setPalette(grey);
  content_->setAutoFillBackground(true);
  column_->setContentsMargins(kSide, kTop, kSide, kBottom);
  column_->setSpacing(0);
  // The stretch stays the last item, because refresh() inserts sections at the indexes before it.
  // It takes up the spare height, so a short column sits at the top.
  column_->addStretch(1);
  setWidget(content_);
  viewport()->setAutoFillBackground(false);

  AppScope::of(this);  // refresh() follows the state
  // The material slot follows the laser's bridge and the camera's findings.
  connect(&LaserScope::laser(this), &LaserController::changed, this, &SidePanel::refresh);
  connect(&DesignScope::underlay(this), &CameraUnderlay::changed, this, &SidePanel::refresh);
  refresh();
}

// Dereferences entry.shape for the one-shape sections, which panelSections() fills in for exactly
// those. Returns null for the material section while there is no usable bridge, and refresh() then
// skips the entry.
QWidget* SidePanel::make(const PanelEntry& entry) {
  switch (entry.section) {
    case PanelSection::arrange:
      return new ArrangeSection(onProblem_, content_);
    case PanelSection::shape:
      return new ShapeSection(*entry.shape, keepProportions_, onKeepProportions_, content_);
    case PanelSection::shapeTools:
      return new ShapeToolsSection(*entry.shape, onProblem_, content_);
    case PanelSection::colours:
      return new ColoursSection(*entry.shape, content_);
    case PanelSection::layers:
      return new LayersSection(content_);
    case PanelSection::textFields:
      return new TextFieldsSection(content_);
    case PanelSection::jobOrigin:
      return new JobOriginSection(content_);
    case PanelSection::photo:
      return new PhotoSection(*entry.shape, onProblem_, content_);
    case PanelSection::bed:
      return new BedSection(onProblem_, content_);
    case PanelSection::material:
      if (BridgeController* bridge = materialBridge()) return new MaterialSection(*bridge, content_);
      return nullptr;
  }
  return nullptr;
}

// Gives the laser's bridge only if a camera calibration can be loaded under that bridge's name.
// Both make() and refresh() ask here, so the section is built and dropped by the same rule.
BridgeController* SidePanel::materialBridge() const {
  AppState& app = AppScope::read(this);
  BridgeController* bridge = LaserScope::laser(this).bridge();
  if (!bridge || !CameraCalibrations::load(app, CameraCalibrations::bridgeName(*bridge))) return nullptr;
  return bridge;
}

std::vector<std::string> SidePanel::shownKeys() const {
  std::vector<std::string> out;
  for (const auto& [key, w] : shown_) out.push_back(key);
  return out;
}

QWidget* SidePanel::section(const std::string& key) const {
  for (const auto& [k, w] : shown_)
    if (k == key) return w;
  return nullptr;
}

// Holds on to the view for the whole pass, since the entries and the shapes handed to make() point
// into it.
void SidePanel::refresh() {
  const auto view = AppScope::read(this).view();
  std::vector<std::pair<std::string, QWidget*>> next;
  QWidget* picked = nullptr;  // the section of a shape just picked
  for (const PanelEntry& entry : panelSections(*view)) {
    QWidget* w = section(entry.key);
    // The material section belongs to one bridge, and only while its camera
    // is lined up.
    if (auto* m = qobject_cast<MaterialSection*>(w); m && m->bridge() != materialBridge()) w = nullptr;
    // Only a widget that is new in this pass can become `picked`. A refresh that merely updates a
    // section already shown therefore doesn't move the scroll position.
    if (!w) {
      w = make(entry);
      if (!w) continue;
      if (entry.section == PanelSection::shape || entry.section == PanelSection::arrange) picked = w;
    }
    next.emplace_back(entry.key, w);
  }
  // Compares widgets rather than keys: a material section rebuilt for another bridge has the same
  // key "material" as the old one, and only the pointer tells that the old one must go.
  for (const auto& [key, w] : shown_) {
    bool kept = false;
    for (const auto& [k, n] : next) kept = kept || n == w;
    if (kept) continue;
    column_->removeWidget(w);
    // deleteLater() waits for the event loop, so the widget is hidden now to keep it from showing
    // until then.
    w->hide();
    w->deleteLater();
  }
  // Moves only what is out of place. With material, layers, jobOrigin and bed at 0 to 3, a picked
  // shape's two sections go in at 0 and 1, which pushes material to 2, where it belongs, and the
  // others need no move either. This counts on the dropped widgets having left the column already.
  for (size_t i = 0; i < next.size(); ++i) {
    QWidget* w = next[i].second;
    if (column_->indexOf(w) != static_cast<int>(i)) {
      column_->removeWidget(w);
      column_->insertWidget(static_cast<int>(i), w);
    }
    w->show();
  }
  shown_ = std::move(next);
  // A shape picked while the panel is scrolled down would get its section
  // above the view, out of sight: the panel scrolls up to its top.
  if (picked && isVisible()) {
    // Lays the column out at once; without this a section just inserted would not yet have its
    // final y().
    column_->activate();
    if (picked->y() < verticalScrollBar()->value()) verticalScrollBar()->setValue(picked->y());
  }
}
