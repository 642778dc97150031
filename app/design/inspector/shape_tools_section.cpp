/*
 * Offers three actions on the one picked shape: centring it on the bed, making an array of it and
 * adding an offset outline. Like the shape section it keeps the id alone and looks the shape up
 * again in the current view when needed. The offset action depends on the geometry, so showShape()
 * switches it on or off at each refresh.
 */
#include "design/inspector/shape_tools_section.h"

#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/inspector/arrange_icons.h"
#include "design/inspector/array_sheet.h"
#include "design/inspector/offset_sheet.h"
#include "group_card.h"
#include "section_header.h"
#include "view_access.h"

namespace {

bool anyClosed(const Json& lines) {
  if (!lines.is_array()) return false;
  for (const auto& l : lines)
    if (member(l, "closed") == true) return true;
  return false;
}
}  // namespace

// Lines carried by the shape itself decide, even when the array is empty; the cache is asked only
// when there is no such array. With neither, the answer is false.
bool hasClosedOutline(const AppState& app, const Json& shape) {
  if (const Json& own = member(shape, "lines"); own.is_array()) return anyClosed(own);
  const auto cached = app.linesOf(textOf(shape, "id"));
  return cached && anyClosed(cached->lines);
}

ShapeToolsSection::ShapeToolsSection(const Json& shape, std::function<void(const QString&)> onProblem, QWidget* parent)
    : QWidget(parent), id_(textOf(shape, "id")), onProblem_(std::move(onProblem)) {
  setObjectName(QString::fromStdString("tools " + id_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Arrange"));
  auto* card = new GroupCard;
  column->addWidget(card);
  AppState& app = AppScope::of(this);

  centre_ = new ActionRow(arrangeIcon(ArrangeIcon::centreOnBed, 20), "Centre on the bed", [&app] {
    // One click, one undo: undoing must never leave the shape half-centred.
    AppState::Step step(app);
    (void)app.run("align", Json{{"edge", "centreX"}, {"toBed", true}});
    (void)app.run("align", Json{{"edge", "centreY"}, {"toBed", true}});
  });
  centre_->setObjectName("centreOnBed");
  // The sheet gets the shape as it stands at the tap, so edits made since the section was built
  // count.
  array_ = new ActionRow(arrangeIcon(ArrangeIcon::array, 20), "Array\u2026", [this] {
    if (const Json* s = shapeById(*AppScope::read(this).view(), id_)) showArraySheet(this, *s);
  });
  array_->setObjectName("array");
  // Starts with an empty action; showShape() at the end of the constructor gives it one if the
  // outline is closed.
  offset_ = new ActionRow(arrangeIcon(ArrangeIcon::offset, 20), "Offset outline\u2026", {});
  offset_->setObjectName("offsetOutline");
  card->addRow(centre_);
  card->addRow(array_);
  card->addRow(offset_);
  showShape(shape);
}

void ShapeToolsSection::refresh() {
  // Gone with its shape: the side panel is about to take this section away.
  if (const Json* shape = shapeById(*AppScope::read(this).view(), id_)) showShape(*shape);
}

void ShapeToolsSection::showShape(const Json& shape) {
  if (hasClosedOutline(AppScope::read(this), shape)) offset_->setOnTap([this] { showOffsetSheet(this, onProblem_); });
  else offset_->setOnTap({});
}
