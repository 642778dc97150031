/*
 * Turns the lines from jobPlacementNote() into a column of labels once, in the constructor; a
 * changed job or laser position needs a new widget. The rows share one object name, by which
 * texts() finds them again.
 */
#include "laser/job_placement_note.h"

#include <QVBoxLayout>

#include "laser/job_placement.h"
#include "laser_controls.h"

JobPlacementNote::JobPlacementNote(const PendingJob& job, std::optional<QPointF> laserPosition,
                                   std::optional<QSizeF> bedSize, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  for (const PlacementNoteLine& line : jobPlacementNote(job, laserPosition, bedSize)) {
    // Secondary and caption lines share one grey here; just caution differs.
    const QColor colour =
        line.tone == PlacementNoteLine::Tone::caution ? OrvaColour::orange : OrvaColour::secondaryText;
    QWidget* shown;
    if (line.icon == PlacementNoteLine::Icon::none) {
      shown = laserText(line.text, 12, QFont::Normal, colour, this);
    } else {
      const LaserGlyph glyph = line.icon == PlacementNoteLine::Icon::scope ? LaserGlyph::scope : LaserGlyph::warning;
      shown = new IconLabel(line.text, glyph, colour, 12, QFont::Normal, this);
    }
    shown->setObjectName("placementLine");
    column->addWidget(shown);
  }
  // With no lines the widget takes no height in the card.
  if (column->isEmpty()) setFixedHeight(0);
}

QStringList JobPlacementNote::texts() const {
  QStringList out;
  for (QWidget* w : findChildren<QWidget*>("placementLine", Qt::FindDirectChildrenOnly)) {
    // A row is one kind or the other, depending on whether its line had an icon.
    if (auto* icon = qobject_cast<IconLabel*>(w)) out << icon->text();
    else if (auto* label = qobject_cast<QLabel*>(w)) out << label->text();
  }
  return out;
}
