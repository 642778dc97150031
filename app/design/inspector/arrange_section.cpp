/*
 * Shows the controls for several picked shapes and turns taps and typed sizes into commands to the
 * app's state. The free functions work from the view alone: they find the box round the selection
 * and the placements that scale it. The W and H fields use both to turn a typed size into a
 * factor, and refresh() uses the box to fill those fields. The constructor builds the rows once;
 * refresh() then changes only values, visibility and the two spacing actions. Since a command may
 * take the section away, code that follows app.run() must not touch its members.
 */
#include "design/inspector/arrange_section.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/inspector/arrange_icons.h"
#include "design/inspector/edit_buttons.h"
#include "design/inspector/tile_button.h"
#include "design/number_field.h"
#include "design/number_pair.h"
#include "footnote.h"
#include "group_card.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {

constexpr double kMinSide = 0.1;  // mm

// The view's selected shapes in the order of its shape list.
std::vector<const Json*> selectedShapes(const Json& view) {
  // Selection entries that are no strings are skipped.
  std::vector<std::string> ids;
  for (const auto& id : listOr(view, "selection"))
    if (id.is_string()) ids.push_back(id.get<std::string>());
  // These pointers lead into `view`, so they are valid only while the caller keeps that view alive
  // and unchanged.
  std::vector<const Json*> out;
  // A picked shape without a four-part bounds array is left out here, so this list can be shorter
  // than the selection that refresh() counts.
  for (const auto& s : listOr(view, "shapes"))
    if (s.is_object() && std::find(ids.begin(), ids.end(), textOf(s, "id")) != ids.end() &&
        member(s, "bounds").is_array() && member(s, "bounds").size() == 4)
      out.push_back(&s);
  return out;
}

// Starts from the first shape's own bounds, not from zeros, which would stretch the box to the
// bed's origin. Shapes spanning 10 to 30 and 20 to 60 across give a box from 10 to 60, 50 wide. No
// shapes means no box.
std::optional<BedRect> boxOf(const std::vector<const Json*>& shapes) {
  if (shapes.empty()) return std::nullopt;
  BedRect box = boundsOf(*shapes.front());
  for (const Json* s : shapes) {
    const BedRect b = boundsOf(*s);
    box.left = std::min(box.left, b.left);
    box.top = std::min(box.top, b.top);
    box.right = std::max(box.right, b.right);
    box.bottom = std::max(box.bottom, b.bottom);
  }
  return box;
}

// `edge` is the value sent with "align" and the end of the tile's object name, while `label` is
// only shown, so the two may differ, as in "centreY" and "Middle".
struct Edge {
  const char* edge;
  const char* label;
  ArrangeIcon icon;
};
// Each of these two tables must hold three entries, as the loop that builds the tiles counts to 3.
// Their order is also the order of alignTiles().
const Edge kAcross[] = {{"left", "Left", ArrangeIcon::alignLeft},
                        {"centreX", "Centre", ArrangeIcon::alignCentreX},
                        {"right", "Right", ArrangeIcon::alignRight}};
const Edge kUp[] = {{"top", "Top", ArrangeIcon::alignTop},
                    {"centreY", "Middle", ArrangeIcon::alignCentreY},
                    {"bottom", "Bottom", ArrangeIcon::alignBottom}};

struct Operation {
  const char* label;
  const char* op;
};
const Operation kOperations[] = {
    {"Union", "union"}, {"Subtract", "subtract"}, {"Intersect", "intersect"}, {"Exclude", "exclude"}};

// Equal stretch factors share the width evenly among the parts. The layout makes `line` their
// parent, and the caller must put `line` itself into a parent.
QWidget* sideBySide(std::initializer_list<QWidget*> parts, QMargins margins, int spacing) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(margins);
  row->setSpacing(spacing);
  for (QWidget* w : parts) row->addWidget(w, 1);
  return line;
}

}  // namespace

std::optional<BedRect> selectionBox(const Json& view) { return boxOf(selectedShapes(view)); }

// One factor serves both directions, so the proportions stay. With a box 50 wide, typing W 100
// gives `k` 2, and a height of 30 becomes 60 while the anchor corner stays put.
std::optional<Json> scaledSelection(const Json& view, double k) {
  const auto shapes = selectedShapes(view);
  const auto box = boxOf(shapes);
  if (!box || !std::isfinite(k) || !(k > 0)) return std::nullopt;
  const QPointF anchor(box->left, box->top);  // the bottom-left corner: the bed's y points up
  Json placements = Json::object();
  // A shape without a placement object still counts in the box but gets no entry here, so the
  // result can be an empty object, which is not the same as nothing.
  for (const Json* s : shapes)
    if (member(*s, "placement").is_object()) placements[textOf(*s, "id")] = scaledAbout(placementOf(*s), anchor, k);
  return placements;
}

ArrangeSection::ArrangeSection(std::function<void(const QString&)> onProblem, QWidget* parent)
    : QWidget(parent), onProblem_(std::move(onProblem)), header_(new SectionHeader({})) {
  setObjectName("arrangeSection");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  auto* card = new GroupCard;
  column->addWidget(card);
  // The section goes when the selection shrinks to one shape, maybe under
  // its own command: every action holds the state, which outlives it.
  AppState& app = AppScope::of(this);
  // The returned action copies the arguments and keeps `command` as a bare pointer, so pass string
  // literals, which live as long as the program. Whatever run() returns is dropped here; only
  // Combine reports it.
  auto send = [&app](const char* command, Json args = Json::object()) {
    return [&app, command, args] { (void)app.run(command, args); };
  };

  // The box is read afresh when a number arrives, so the factor is relative to the present size:
  // 75 typed over a width of 50 gives 1.5. A box without width gives no finite factor, and
  // scaledSelection() turns that down.
  width_ = new NumberField("W", 0, "mm", kMinSide, [this](double w) {
    if (auto box = selectionBox(*AppScope::read(this).view())) scale(w / (box->right - box->left));
  });
  height_ = new NumberField("H", 0, "mm", kMinSide, [this](double h) {
    if (auto box = selectionBox(*AppScope::read(this).view())) scale(h / (box->bottom - box->top));
  });
  width_->setObjectName("width");
  height_->setObjectName("height");
  size_ = new NumberPair(width_, height_);
  size_->setObjectName("sizeRow");
  card->addRow(size_);

  group_ = new ActionRow(arrangeIcon(ArrangeIcon::group, 20), "Group", send("group"));
  group_->setObjectName("groupRow");
  ungroup_ = new ActionRow(arrangeIcon(ArrangeIcon::ungroup, 20), "Ungroup", send("ungroup"));
  ungroup_->setObjectName("ungroupRow");
  card->addRow(group_);
  card->addRow(ungroup_);

  // In this list the two arrays become plain pointers and lose their length, hence the fixed count
  // of 3 below.
  for (const auto& edges : {kAcross, kUp}) {
    std::vector<TileButton*> line;
    for (int i = 0; i < 3; ++i) {
      const Edge& e = edges[i];
      auto* tile = new TileButton(arrangeIcon(e.icon, 20, OrvaColour::accent), "Align " + QString(e.label).toLower(),
                                  send("align", Json{{"edge", e.edge}}));
      tile->setObjectName(QString("align ") + e.edge);
      tiles_.push_back(tile);
    }
    // `tiles_` grows over both passes, so its last three are the row just made: entries 0 to 2 in
    // the first pass, 3 to 5 in the second.
    const size_t n = tiles_.size();
    card->addRow(sideBySide({tiles_[n - 3], tiles_[n - 2], tiles_[n - 1]}, QMargins(16, 8, 16, 8), 8));
  }

  // Both spacing rows start without an action; refresh() gives them one when enough shapes are
  // picked.
  across_ = new ActionRow(arrangeIcon(ArrangeIcon::spaceAcross, 20), "Space across", {});
  across_->setObjectName("spaceAcross");
  up_ = new ActionRow(arrangeIcon(ArrangeIcon::spaceUp, 20), "Space up", {});
  up_->setObjectName("spaceUp");
  card->addRow(sideBySide({across_, up_}, QMargins(), 0));

  onPath_ = new ActionRow(arrangeIcon(ArrangeIcon::textOnPath, 20), "Put text on shape", send("putTextOnPath"));
  onPath_->setObjectName("textOnPath");
  card->addRow(onPath_);

  combineMenu_ = new QMenu(this);
  combineMenu_->setObjectName("combineMenu");
  for (const Operation& o : kOperations) {
    QAction* a = combineMenu_->addAction(o.label);
    // `onProblem` is copied into the action because it is called after run() returns, when the
    // section and its `onProblem_` may be gone.
    connect(a, &QAction::triggered, &app, [&app, onProblem = onProblem_, op = std::string(o.op)] {
      if (auto refusal = app.run("combine", Json{{"op", op}}); refusal && onProblem)
        onProblem(QString::fromStdString(*refusal));
    });
  }
  // popup() returns at once, and the choice arrives later through the menu's actions. The menu
  // opens at the row's lower edge, 16 in from its left.
  combine_ = new ActionRow(arrangeIcon(ArrangeIcon::combine, 20), "Combine",
                           [this] { combineMenu_->popup(combine_->mapToGlobal(QPoint(16, combine_->height()))); });
  combine_->setObjectName("combine");
  card->addRow(combine_);

  edit_ = new EditButtons;
  edit_->setObjectName("editButtons");
  connect(edit_->duplicateButton(), &QToolButton::clicked, &app, send("duplicate"));
  connect(edit_->deleteButton(), &QToolButton::clicked, &app, send("delete"));
  card->addRow(edit_);

  column->addWidget(new Footnote(
      "Drag a corner of the box to size them all together. A group is picked and moved as one \u2014 Ungroup to work "
      "on one part. Aligns to the box round them all. Combine works on the first one you picked: Subtract cuts the "
      "others out of it."));
  // Must stay behind the building of the rows, as refresh() goes through pointers that are not set
  // until then.
  refresh();
}

QString ArrangeSection::title() const { return header_->text(); }

// Sends the new placements in a single command. Running it is the last step, so nothing here needs
// the section afterwards.
void ArrangeSection::scale(double k) {
  AppState& app = AppScope::read(this);
  if (auto placements = scaledSelection(*app.view(), k))
    (void)app.run("setPlacements", Json{{"placements", std::move(*placements)}});
}

// Brings the controls in line with the current view without building any anew, so it can be called
// again after each change.
void ArrangeSection::refresh() {
  AppState& app = AppScope::read(this);
  const auto view = app.view();
  const long long n = static_cast<long long>(listOr(*view, "selection").size());
  // Comparing with true makes anything but a JSON true count as no group.
  const bool oneGroup = member(*view, "selectionIsOneGroup") == true;
  header_->setText(oneGroup ? QString("Group of %1").arg(n) : QString("%1 shapes").arg(n));

  const auto box = selectionBox(*view);
  // Without a box the size row is hidden and its fields keep their old numbers.
  size_->setVisible(box.has_value());
  if (box) {
    width_->setValue(box->right - box->left);
    height_->setValue(box->bottom - box->top);
  }
  group_->setVisible(!oneGroup);
  ungroup_->setVisible(oneGroup);

  // Spacing needs a shape between the two outer ones.
  const bool spread = n >= 3;
  // Set on each refresh, so going from three shapes to two takes the action away again.
  across_->setOnTap(spread ? std::function<void()>([&app] {
    (void)app.run("distribute", Json{{"horizontally", true}});
  })
                           : std::function<void()>());
  up_->setOnTap(spread ? std::function<void()>([&app] {
    (void)app.run("distribute", Json{{"horizontally", false}});
  })
                       : std::function<void()>());
  onPath_->setVisible(member(*view, "textAndGuide") == true);
}
