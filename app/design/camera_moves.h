#pragma once
// What the camera tools ask of the laser before they look: wait until it is
// idle, park the head at a corner, and a picture certainly taken after the
// head stopped. Each answers a sentence for the user or nothing; a failed
// frame request raises the client's BridgeError.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSizeF>

#include <optional>
#include <string>

#include "design/park_corner.h"

class BridgeController;

class CameraMoves {
 public:
  static constexpr int kIdlePolls = 240, kArrivalChecks = 80;

  static QCoro::Task<std::optional<std::string>> waitUntilIdle(BridgeController& bridge);
  static QCoro::Task<std::optional<std::string>> park(BridgeController& bridge, ParkCorner corner, QSizeF bed);
  static QCoro::Task<QByteArray> freshFrame(BridgeController& bridge);
  // The jog line that parks the head at that corner of the bed.
  static std::string parkLine(ParkCorner corner, QSizeF bed);
  // A label or word as it reads inside one of these sentences: "Back left" -> "back left".
  static std::string midSentence(const char* label);
};
