#pragma once
// The note under a pending job that says where it will burn and whether it
// fits the bed; empty when there is nothing to say.

#include <optional>

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "pending_job.h"

class JobPlacementNote : public QWidget {
  Q_OBJECT
 public:
  JobPlacementNote(const PendingJob& job, std::optional<QPointF> laserPosition, std::optional<QSizeF> bedSize,
                   QWidget* parent = nullptr);
  // The lines' texts, top to bottom.
  QStringList texts() const;
};
