/*
 * Builds the camera cards' message rows from one shared layout, a leading widget beside wrapped
 * text, and reads the bridge's status to tell whether the laser is free. The two rows differ in
 * that widget, the ink and the object name.
 */
#include "design/camera_rows.h"

#include <QHBoxLayout>
#include <QLabel>

#include "laser/bridge_controller.h"
#include "laser_controls.h"
#include "laser_icon.h"
#include "theme.h"

namespace {
QWidget* iconRow(QWidget* leading, const QString& text, const QColor& ink, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 10, 16, 10);
  line->setSpacing(10);
  // Aligned to the top, so the icon stays beside the first line when the text wraps.
  line->addWidget(leading, 0, Qt::AlignTop);
  auto* label = new QLabel(text);
  label->setObjectName("rowText");
  label->setWordWrap(true);
  label->setFont(orvaFont(15));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, ink);
  label->setPalette(pal);
  line->addWidget(label, 1);
  return row;
}
}  // namespace

QWidget* cameraSpinnerRow(const QString& text, QWidget* parent) {
  QWidget* row = iconRow(new Spinner, text, OrvaColour::secondaryText, parent);
  row->setObjectName("workingRow");
  return row;
}

QWidget* cameraWarningRow(const QString& text, QWidget* parent) {
  QWidget* row = iconRow(new LaserIcon(LaserGlyph::warning, 18, OrvaColour::orange), text, OrvaColour::orange, parent);
  row->setObjectName("problemRow");
  return row;
}

bool cameraLaserReady(const BridgeController& bridge) {
  const auto& st = bridge.status();
  // No status counts as not ready, and so does a controller other than "none".
  return st && st->machine.connected && st->machine.controller == "none";
}
