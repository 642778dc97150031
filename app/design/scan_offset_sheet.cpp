/*
 * Edits the profile's list of speed and offset pairs in a modal sheet. Opening it copies the rows
 * into a shared array and makes sure each has an id of its own. The number fields, minus buttons
 * and add row change only that copy; adding or removing a row also asks the sheet to build its
 * body again from it. Save sorts the copy by speed and writes it to the profile, which keeps its
 * old rows until then.
 */
#include "design/scan_offset_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "footnote.h"
#include "group_card.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr const char* kFootnote =
    "When engraving both ways, some lasers burn the lines going one way slightly apart from those coming back, "
    "which blurs edges. Engrave a filled square at each speed you use, measure how far the jagged edge steps in "
    "and out, and enter it here. Orva moves each line back half that much. Between speeds it uses the nearest "
    "values in between.";
constexpr double kNewSpeed = 3000;  // mm/min

QToolButton* minusButton(std::function<void()> onTap) {
  auto* b = new QToolButton;
  b->setText(QStringLiteral("\u2212"));
  b->setToolTip("Remove");
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(22, 22);
  // The radius of 11 is half the fixed side of 22, which makes the button a circle; change the two
  // together.
  b->setStyleSheet(QString("QToolButton { background: %1; color: white; border: none; border-radius: 11px; "
                           "font-weight: bold; font-size: 16px; }")
                       .arg(OrvaColour::destructive.name()));
  QObject::connect(b, &QToolButton::clicked, b, std::move(onTap));
  return b;
}
}  // namespace

Json sortedOffsetRows(Json rows) {
  if (!rows.is_array()) return Json::array();
  std::vector<Json> list(rows.begin(), rows.end());
  // Stable, so rows of equal speed keep the order they had on screen: 6000, 3000 (first), 3000
  // (second) becomes 3000 (first), 3000 (second), 6000.
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return numberOf(a, "speed") < numberOf(b, "speed"); });
  return Json(list);
}

Json workingOffsetRows(const Json& scanOffsets) {
  Json rows = listOr(scanOffsets, "rows");
  // Rows are edited and removed by their id: one written by hand without an
  // id, or with the id of a row above it, gets a new one.
  std::set<std::string> seen;
  for (auto& r : rows) {
    // Has to come before the id is set below, since a number or a text in the list cannot take a
    // key.
    if (!r.is_object()) r = Json::object();  // shown as it reads: no speed, no offset
    std::string id = textOf(r, "id");
    // The new id goes into both the row and the local string, so the set records the id the row
    // really ends up with. Ids "a", "a" and "" leave the first row as it is and give the other two
    // new ones.
    if (id.empty() || seen.count(id)) r["id"] = id = AppState::newId();
    seen.insert(id);
  }
  return rows;
}

void showScanOffsetSheet(QWidget* owner) {
  AppState& app = AppScope::read(owner);
  // Shared ownership keeps the array alive after this function returns, for the build callback,
  // the handlers of the fields and buttons, and Save.
  auto rows = std::make_shared<Json>(workingOffsetRows(member(app.profile(), "scanOffsets")));

  SheetOptions options;
  options.action = "Save";
  options.width = 640;  // two number fields and the minus side by side
  options.onAction = [&app, rows] {
    Json sorted = sortedOffsetRows(*rows);
    // Replaces the whole "scanOffsets" value with a map holding just the rows.
    app.updateProfile([&](Json& p) { p["scanOffsets"] = Json{{"rows", sorted}}; });
  };
  ModalSheet* sheet = showSheet(
      owner,
      [rows](ModalSheet& sheet) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName("scanOffsets");
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new SectionHeader("Measured offsets"));
        auto* card = new GroupCard;
        card->setObjectName("offsetRows");
        // Rows are found by their id, so a row removed meanwhile is never
        // written to, and a second tap on a minus before the rebuild finds its
        // row gone and removes nothing.
        auto at = [rows](const std::string& id) {
          // Searched again by each handler, because adding or erasing a row can invalidate
          // iterators and shifts positions: with the first of three rows removed, the third moves
          // from index 2 to 1 but keeps its id.
          return std::find_if(rows->begin(), rows->end(), [&id](const Json& r) { return textOf(r, "id") == id; });
        };
        for (size_t i = 0; i < rows->size(); ++i) {
          const Json& r = (*rows)[i];
          // A copy, not a reference into the array: the handlers below run long after this loop,
          // when the row may have moved or gone.
          const std::string id = textOf(r, "id");
          auto* line = new QWidget;
          line->setObjectName(QString("offsetRow %1").arg(i));
          auto* h = new QHBoxLayout(line);
          h->setContentsMargins(0, 0, 12, 0);
          h->setSpacing(4);
          auto* speed = new NumberField("Speed", numberOf(r, "speed"), "mm/min", 1.0, [rows, at, id](double v) {
            // Typing changes the array without a rebuild or a sort, so the row being edited holds
            // its place until Save.
            if (auto row = at(id); row != rows->end()) (*row)["speed"] = v;
          });
          speed->setObjectName("speed");
          auto* offset = new NumberField("Offset", numberOf(r, "offset"), "mm", std::nullopt, [rows, at, id](double v) {
            if (auto row = at(id); row != rows->end()) (*row)["offset"] = v;
          });
          offset->setObjectName("offset");
          h->addWidget(speed, 1);
          h->addWidget(offset, 1);
          auto* minus = minusButton([rows, at, id, &sheet] {
            auto row = at(id);
            if (row == rows->end()) return;
            rows->erase(row);
            // The rebuild is put off because this handler belongs to a button in the very body
            // that will be replaced.
            sheet.rebuildSoon();
          });
          minus->setObjectName("removeOffset");
          h->addWidget(minus);
          card->addRow(line);
        }
        auto* add = new ActionRow(
            inspector::icon(inspector::Icon::plus, 20, OrvaColour::accent), "Add a speed", [rows, &sheet] {
              // Added at the end, and before the rebuild is asked for so that the new body
              // includes it. It stays last on screen; Save then sorts its 3000 ahead of, say,
              // 6000.
              rows->push_back(Json{{"id", AppState::newId()}, {"speed", kNewSpeed}, {"offset", 0}});
              sheet.rebuildSoon();
            });
        add->setObjectName("addSpeed");
        card->addRow(add);
        column->addWidget(card);
        column->addWidget(new Footnote(kFootnote));
        return body;
      },
      QString::fromStdString("Two-way offset \u2014 " + textOf(app.profile(), "name")), options);
  sheet->setObjectName("scanOffsetSheet");
}
