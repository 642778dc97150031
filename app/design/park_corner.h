#pragma once
// The four corners of the bed where the camera tools park the head so that
// it hides nothing the camera must see. Bed y grows towards the back.
#include <QPointF>
#include <QSizeF>

class AppState;

struct ParkCorner {
  enum Value { frontLeft, frontRight, backLeft, backRight };
  Value value = backLeft;

  constexpr ParkCorner(Value v) : value(v) {}  // NOLINT: used as the enumeration it wraps
  constexpr bool operator==(const ParkCorner&) const = default;

  const char* label() const;       // "Back left"
  const char* identifier() const;  // "backLeft"
  QPointF point(QSizeF bed) const;
  // The corner named by the preference "camera.park" (its exact
  // identifier), else back left.
  static ParkCorner current(AppState& app);
};
