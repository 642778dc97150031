/*
 * Turns a corner into its label, its stored name and its point on the bed, and finds the chosen
 * corner by comparing the preference with the stored names.
 */
#include "design/park_corner.h"

#include "app_state.h"

const char* ParkCorner::label() const {
  switch (value) {
    case frontLeft:
      return "Front left";
    case frontRight:
      return "Front right";
    case backLeft:
      return "Back left";
    case backRight:
      return "Back right";
  }
  return "";
}

// current() matches saved preferences against these texts, so changing one loses that saved
// choice.
const char* ParkCorner::identifier() const {
  switch (value) {
    case frontLeft:
      return "frontLeft";
    case frontRight:
      return "frontRight";
    case backLeft:
      return "backLeft";
    case backRight:
      return "backRight";
  }
  return "";
}

// On a bed of 400 x 300, backRight gives (400, 300) and frontRight (400, 0).
QPointF ParkCorner::point(QSizeF bed) const {
  const bool right = value == frontRight || value == backRight;
  const bool back = value == backLeft || value == backRight;
  return {right ? bed.width() : 0.0, back ? bed.height() : 0.0};
}

ParkCorner ParkCorner::current(AppState& app) {
  const auto chosen = app.prefs().text("camera.park");
  for (ParkCorner c : {frontLeft, frontRight, backLeft, backRight})
    if (chosen && *chosen == c.identifier()) return c;
  return backLeft;
}
