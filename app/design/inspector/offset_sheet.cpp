/*
 * Builds the sheet that asks for a distance and a side, and on Make runs "offsetCopy" with them.
 * The two controls write into one shared set of values, which the action reads when it runs.
 * Whether it worked is judged by the number of shapes before and after, and a failure is put into
 * words for the caller's callback.
 */
#include "design/inspector/offset_sheet.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "app_scope.h"
#include "app_state.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "segmented.h"
#include "view_access.h"

namespace {
constexpr double kDefaultDistance = 2;  // mm
constexpr double kMinDistance = 0.01;   // mm

struct OffsetValues {
  double distance = kDefaultDistance;
  bool inward = false;
};
}  // namespace

double offsetDistance(double distance, bool inward) { return inward ? -distance : distance; }

std::string offsetProblem(double distance, bool inward, const std::optional<std::string>& refusal) {
  // Only an outward offset passes the refusal on. An inward one gets the sentence below even when
  // a refusal is at hand, and so does an outward one without any.
  if (!inward && refusal) return *refusal;
  return "Nothing is left after moving the outline " + fmt(distance) + (inward ? " mm inward." : " mm outward.");
}

ModalSheet* showOffsetSheet(QWidget* owner, std::function<void(const QString&)> onProblem) {
  AppState* app = &AppScope::read(owner);
  // Shared by the action and both controls' callbacks, which outlive this function, so Make sees
  // what the controls wrote last.
  auto values = std::make_shared<OffsetValues>();

  SheetOptions options;
  options.action = "Make";
  options.onAction = [app, values, onProblem = std::move(onProblem)] {
    // Must be taken before the run: 4 shapes before and 4 after mean that no outline came.
    const size_t before = listOr(*app->view(), "shapes").size();
    const auto refusal = app->run("offsetCopy", Json{{"distance", offsetDistance(values->distance, values->inward)}});
    // The count tells whether an outline came, whatever the engine said.
    if (listOr(*app->view(), "shapes").size() == before && onProblem)
      onProblem(QString::fromStdString(offsetProblem(values->distance, values->inward, refusal)));
  };

  return showSheet(
      owner,
      [values](ModalSheet&) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(0);
        auto* card = new GroupCard;
        // Each control shows its new value at once; nothing else in the body
        // depends on them.
        auto shown = std::make_shared<std::pair<QPointer<NumberField>, QPointer<Segmented>>>();
        // The callbacks are made before the controls they update, so they reach them through
        // shown, which is filled once both exist. A QPointer turns null when its control is
        // destroyed.
        auto* distance = new NumberField("Distance", values->distance, "mm", kMinDistance, [values, shown](double v) {
          values->distance = v;
          if (shown->first) shown->first->setValue(v);
        });
        distance->setObjectName("offsetDistance");
        card->addRow(distance);
        auto* sideBox = new QWidget;
        auto* sideLine = new QHBoxLayout(sideBox);
        sideLine->setContentsMargins(16, 8, 16, 8);
        auto* side =
            new Segmented(values->inward, {{false, "Outward"}, {true, "Inward"}}, [values, shown](const QVariant& v) {
              values->inward = v.toBool();
              if (shown->second) shown->second->setValue(v);
            });
        side->setObjectName("offsetSide");
        *shown = {distance, side};
        sideLine->addWidget(side);
        card->addRow(sideBox);
        column->addWidget(card);
        column->addWidget(
            new Footnote("Adds a new outline round the shape \u2014 for a border, a backing piece, or a "
                         "cut line round an engraving. The original stays."));
        return body;
      },
      "Offset outline", options);
}
