#pragma once
// Framing the design on the laser: the engine draws the outline or the box
// around what will burn, and the laser traces it with the framing settings.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

class AppState;
class LaserController;

// Frames the design's outline or box on the laser: nothing on success, else
// a message for the user. Engine failures are raised.
QCoro::Task<std::optional<std::string>> frameDesign(AppState& app, LaserController& laser, bool outline);
