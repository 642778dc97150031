/*
 * Builds the array sheet and, on "Make", sends the command for the chosen mode. One shared set of
 * values links the parts: the controls write into it, show() copies it back to the controls, and
 * the action reads it. No command goes out while the user edits. The grid and circle controls both
 * exist from the start, so switching modes only hides one part and keeps its numbers.
 */
#include "design/inspector/array_sheet.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "app_scope.h"
#include "app_state.h"
#include "design/bed_viewport.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "segmented.h"
#include "view_access.h"

namespace {
// Highest counts the grid steppers are given; their lowest is 1, so a single row or column is
// possible.
constexpr int kMaxColumns = 50, kMaxRows = 50;
constexpr int kMinCopies = 2, kMaxCopies = 72;
constexpr double kMinRadius = 1;  // mm

// Made anew for each opened sheet, so these are the numbers the sheet starts with. `mode` must
// match the option values of the segmented control; show() and the action compare the same
// strings.
struct ArrayValues {
  QString mode = "grid";
  int columns = 3;
  int rows = 2;
  double gapX = 2, gapY = 2;  // mm; a negative gap overlaps the copies
  int count = 6;
  double radius = 30;  // mm
  bool rotate = true;
};

QString columnsTitle(int n) { return QString("Columns: %1").arg(n); }
QString rowsTitle(int n) { return QString("Rows: %1").arg(n); }
QString copiesTitle(int n) { return QString("Copies in all: %1").arg(n); }
QString circleNote(double radius) {
  return QString::fromStdString("Copies go round a circle whose centre is " + fmt(radius) + " mm below the shape.");
}

// The controls whose text follows the values.
struct Shown {
  // The pointers turn null when their widgets are deleted, and show() checks each before use. The
  // sheet fills this struct by position, so a change of order here must be made in that list too.
  QPointer<StepperRow> columns, rows, count;
  QPointer<NumberField> gapX, gapY, radius;
  QPointer<SwitchRow> rotate;
  QPointer<Segmented> mode;
  QPointer<QWidget> grid, circle;
  QPointer<Footnote> circleNote;
};

// One mode's controls: a card of rows and the footnote under it.
QWidget* cardWithNote(std::initializer_list<QWidget*> rows, Footnote* note) {
  // Card and note share one parent, so show() hides a whole mode through a single widget.
  auto* part = new QWidget;
  auto* column = new QVBoxLayout(part);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* card = new GroupCard;
  for (QWidget* row : rows) card->addRow(row);
  column->addWidget(card);
  column->addWidget(note);
  return part;
}

// Writes the values to every control still there, including the one just edited. A mode that is
// neither "grid" nor "circle" would hide both parts.
void show(const ArrayValues& v, Shown& s) {
  if (s.mode) s.mode->setValue(v.mode);
  if (s.grid) s.grid->setVisible(v.mode == "grid");
  if (s.circle) s.circle->setVisible(v.mode == "circle");
  if (s.columns) s.columns->setValue(columnsTitle(v.columns), v.columns);
  if (s.rows) s.rows->setValue(rowsTitle(v.rows), v.rows);
  if (s.count) s.count->setValue(copiesTitle(v.count), v.count);
  if (s.gapX) s.gapX->setValue(v.gapX);
  if (s.gapY) s.gapY->setValue(v.gapY);
  if (s.radius) s.radius->setValue(v.radius);
  if (s.rotate) s.rotate->setValue(v.rotate);
  if (s.circleNote) s.circleNote->setText(circleNote(v.radius));
}
}  // namespace

// The radius counts from the middle of the bounds, not from their lower edge. Bounds from (10, 20)
// to (30, 40) have their middle at (20, 30), so a radius of 30 puts the centre at (20, 0).
QPointF circleCentre(const Json& shape, double radius) {
  const BedRect b = boundsOf(shape);
  return {(b.left + b.right) / 2, (b.top + b.bottom) / 2 - radius};
}

ModalSheet* showArraySheet(QWidget* owner, const Json& shape) {
  AppState* app = &AppScope::read(owner);
  // Shared because the action and the controls' callbacks still use the values after this function
  // has returned.
  auto values = std::make_shared<ArrayValues>();
  // The id is copied, as `shape` is only a reference and may not last until "Make".
  const std::string id = textOf(shape, "id");
  // The circle goes round the shape as it lay when the sheet opened.
  const BedRect bounds = boundsOf(shape);
  // Bounds are stored as left, top, width and height, so the right and bottom sides are turned
  // back into lengths: 10 to 30 becomes 10 and 20. circleCentre() can then read this like any
  // shape.
  const Json opened{{"bounds", {bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top}}};

  SheetOptions options;
  options.action = "Make";
  // `step` must be a named local: it lives to the end of the action and so spans both the select
  // and the array command.
  options.onAction = [app, values, id, opened] {
    // The picking belongs to the step, so an undo also gives back what was
    // picked before.
    AppState::Step step(*app);
    (void)app->run("select", Json{{"id", id}});
    // Every mode other than "grid" takes the circle branch.
    if (values->mode == "grid") {
      (void)app->run(
          "array",
          Json{{"columns", values->columns}, {"rows", values->rows}, {"gapX", values->gapX}, {"gapY", values->gapY}});
    } else {
      // The centre is worked out only now, from the radius as last edited and the bounds kept from
      // the opening.
      const QPointF c = circleCentre(opened, values->radius);
      (void)app->run("circularArray",
                     Json{{"count", values->count}, {"centre", {c.x(), c.y()}}, {"rotate", values->rotate}});
    }
  };

  return showSheet(
      owner,
      [values](ModalSheet&) -> QWidget* {
        // Made empty before the controls, because their callbacks have to hold it, and filled once
        // all of them exist. Until then show() would find only null pointers and do nothing.
        auto shown = std::make_shared<Shown>();
        // Every change shows at once in the titles and the circle's footnote.
        auto change = [values, shown](auto edit) {
          // `v` is generic because the controls report different types: int from the steppers,
          // double from the number fields, bool from the switch and QVariant from the mode. `edit`
          // stores it before show() reads the values.
          return [values, shown, edit](auto v) {
            edit(*values, v);
            show(*values, *shown);
          };
        };
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(8);

        auto* mode = new Segmented(values->mode, {{QString("grid"), "Grid"}, {QString("circle"), "Circle"}},
                                   change([](ArrayValues& a, const QVariant& v) { a.mode = v.toString(); }));
        mode->setObjectName("arrayMode");
        column->addWidget(mode);

        auto* columns = new StepperRow(columnsTitle(values->columns), values->columns, 1, kMaxColumns,
                                       change([](ArrayValues& a, int n) { a.columns = n; }));
        columns->setObjectName("arrayColumns");
        auto* rows = new StepperRow(rowsTitle(values->rows), values->rows, 1, kMaxRows,
                                    change([](ArrayValues& a, int n) { a.rows = n; }));
        rows->setObjectName("arrayRows");
        // No lower limit is given for either gap, as negative gaps are allowed.
        auto* gapX = new NumberField("Gap across", values->gapX, "mm", std::nullopt,
                                     change([](ArrayValues& a, double v) { a.gapX = v; }));
        gapX->setObjectName("arrayGapX");
        auto* gapY = new NumberField("Gap up", values->gapY, "mm", std::nullopt,
                                     change([](ArrayValues& a, double v) { a.gapY = v; }));
        gapY->setObjectName("arrayGapY");
        QWidget* grid =
            cardWithNote({columns, rows, gapX, gapY}, new Footnote("The shape you picked is the bottom-left one."));
        column->addWidget(grid);

        auto* count = new StepperRow(copiesTitle(values->count), values->count, kMinCopies, kMaxCopies,
                                     change([](ArrayValues& a, int n) { a.count = n; }));
        count->setObjectName("arrayCount");
        auto* radius = new NumberField("Radius", values->radius, "mm", kMinRadius,
                                       change([](ArrayValues& a, double v) { a.radius = v; }));
        radius->setObjectName("arrayRadius");
        auto* rotate =
            new SwitchRow("Turn each copy", values->rotate, change([](ArrayValues& a, bool on) { a.rotate = on; }));
        rotate->setObjectName("arrayRotate");
        auto* note = new Footnote(circleNote(values->radius));
        note->setObjectName("arrayCircleNote");
        QWidget* circle = cardWithNote({count, radius, rotate}, note);
        column->addWidget(circle);

        *shown = Shown{columns, rows, count, gapX, gapY, radius, rotate, mode, grid, circle, note};
        // This first call hides the circle part, since both parts were built visible and the mode
        // starts as "grid".
        show(*values, *shown);
        return body;
      },
      "Array", options);
}
