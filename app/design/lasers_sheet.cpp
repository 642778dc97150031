/*
 * Shows the laser profiles as a card of tappable rows and opens the sheets that hold this list and
 * a single profile's editor. The list keeps no copy of its own that matters: each refresh reads
 * the profiles from the app state and builds the card again, and the state's changed signal sets a
 * refresh off. Adding and removing go straight to the state, so closing a sheet has nothing left
 * to store or roll back.
 */
#include "design/lasers_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/laser_editor.h"
#include "design/modal_sheet.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "message_box.h"
#include "panel_style.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr const char* kFootnote =
    "Each laser keeps its own bed, power scale, two-way offset and rotary. Pick one in the Bed section; "
    "connecting to a laser's bridge picks it for you.";
constexpr int kChevron = 14;

using inspector::text;

// The check mark of the current profile, then the chevron.
QWidget* trailing(bool current) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (current) {
    auto* check = new QLabel(QStringLiteral("\u2713"));
    check->setObjectName("currentMark");
    check->setFont(orvaFont(17, QFont::DemiBold));
    inspector::setTextColour(check, OrvaColour::accent);
    row->addWidget(check);
  }
  auto* chevron = new QLabel;
  chevron->setPixmap(inspector::icon(inspector::Icon::chevronRight, kChevron, OrvaColour::grey).pixmap(kChevron));
  row->addWidget(chevron);
  return box;
}

// The id is captured by value because the sheet keeps the body function and calls it again on a
// rebuild, long after this function has returned. The title is read once, here, so a later change
// of name doesn't alter it.
void openEditor(AppState& app, QWidget* owner, const Json& profile) {
  const std::string id = textOf(profile, "id");
  SheetOptions options;
  options.cancel = "Done";
  ModalSheet* sheet = showSheet(
      owner, [&app, id](ModalSheet&) -> QWidget* { return new LaserEditor(app, id); }, text(textOf(profile, "name")),
      options);
  sheet->setObjectName("laserEditorSheet");
}
}  // namespace

std::string profileSubtitle(const Json& profile) {
  std::string s = fmt(numberOf(profile, "bedWidth")) + " \u00D7 " + withUnit(fmt(numberOf(profile, "bedHeight")), "mm");
  // Only a boolean true counts as on; any other value adds nothing to the line.
  if (member(member(profile, "rotary"), "enabled") == true) s += " \u00B7 rotary";
  const Json& bridge = member(profile, "bridgeName");
  if (bridge.is_string()) s += " \u00B7 " + bridge.get<std::string>();
  return s;
}

// The id must be new, since rows, editor and removal all tell profiles apart by it. The name comes
// from the count: with two profiles the copy is "Laser 3".
Json addedProfile(const AppState& app) {
  Json copy = app.profile();
  copy["id"] = AppState::newId();
  copy["name"] = "Laser " + std::to_string(app.profiles().size() + 1);
  copy.erase("bridgeName");
  return copy;
}

LasersList::LasersList(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("lasersList");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  // The column layout has to be in place before the first refresh, which casts layout() to it
  // without a check.
  connect(&app_, &AppState::changed, this, &LasersList::refresh);
  refresh();
}

void LasersList::refresh() {
  AppState& app = app_;
  auto* column = static_cast<QVBoxLayout*>(layout());
  // Rows come and go with the profiles, so the card is made afresh.
  while (QLayoutItem* item = column->takeAt(0)) {
    // A refresh may have been set off by a tap on one of these rows, so the old card is deleted
    // later, once that handler has returned. Deleting the layout item doesn't delete its widget,
    // hence the two steps.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  card_ = new GroupCard;
  card_->setObjectName("lasersCard");
  const std::string current = textOf(app.profile(), "id");
  for (const auto& p : app.profiles()) {
    const std::string id = textOf(p, "id");
    auto* row = new GroupRow(text(textOf(p, "name")), text(profileSubtitle(p)), trailing(id == current));
    row->setObjectName(text("laser " + id));
    row->setOnTap([this, row, p] { openEditor(app_, row, p); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, id] { askRemove(id); });
    card_->addRow(row);
  }
  // The copy is made at the tap, from the profile in use at that moment.
  auto* add = new ActionRow(inspector::icon(inspector::Icon::plus, 20, OrvaColour::accent), "Add a laser",
                            [this] { app_.addProfile(addedProfile(app_)); });
  add->setObjectName("addLaser");
  card_->addRow(add);
  column->addWidget(card_);
  column->addWidget(new Footnote(kFootnote));
}

// Returns with the question still open; the removal happens in the button handler. An id that
// matches no profile leaves the name in the question empty.
QMessageBox* LasersList::askRemove(const std::string& id) {
  AppState& app = app_;
  if (app.profiles().size() <= 1) return nullptr;  // the last laser stays, as the state keeps it
  std::string name;
  for (const auto& p : app.profiles())
    if (textOf(p, "id") == id) name = textOf(p, "name");
  // Removing is not undone by anything, and takes measured offsets with it.
  QMessageBox* box =
      messageBox(this, text("Remove \u201C" + name + "\u201D?"), "Its bed, offsets and rotary settings go with it.");
  box->setObjectName("removeLaserDialog");
  box->addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* remove = box->addButton("Remove", QMessageBox::DestructiveRole);
  remove->setObjectName("removeLaser");
  remove->setStyleSheet(QString("color: %1;").arg(OrvaColour::destructive.name()));
  // The id is captured by value, as the caller's string may be gone when the answer comes. With
  // the state as the connection's context, the handler can't run after the state is destroyed.
  connect(box, &QMessageBox::buttonClicked, &app, [&app, remove, id](QAbstractButton* b) {
    if (b == remove) app.removeProfile(id);
  });
  box->open();
  return box;
}

void showLasersSheet(QWidget* owner) {
  AppState& app = AppScope::read(owner);
  SheetOptions options;
  options.cancel = "Done";
  ModalSheet* sheet = showSheet(
      owner, [&app](ModalSheet&) -> QWidget* { return new LasersList(app); }, "Lasers", options);
  sheet->setObjectName("lasersSheet");
}
