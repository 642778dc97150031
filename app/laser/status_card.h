#pragma once
// The head of the laser screens' status card: the state's dot and words, a
// warning at their right while the other side is silent, and the head's X
// and Y below. Each screen adds its own lines under them.

#include <optional>

#include <QColor>
#include <QString>

#include "laser_controls.h"

class AxisReadout;
class StatusDot;

class StatusCard : public LaserCard {
  Q_OBJECT
 public:
  // `silence`: the warning's words, shown only while silent.
  explicit StatusCard(const QString& silence, QWidget* parent = nullptr);
  void setState(const QString& words, const QColor& colour);
  void setSilent(bool silent);
  void setPosition(std::optional<double> x, std::optional<double> y);

  QString stateText() const;
  QColor stateColour() const;
  bool silenceShown() const;

 private:
  StatusDot* dot_;
  QLabel* state_;
  IconLabel* silence_;
  AxisReadout* x_;
  AxisReadout* y_;
};
